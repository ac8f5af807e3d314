// Usage: node tests/release/sbom-check/check.cjs NODE_MODULES SBOM BUILDINFO
// Checks an SBOM written by scripts/release/sbom.sh: it is valid against the published CycloneDX
// 1.6 JSON schema (CycloneDX's own validator, over Ajv, with the schema its library ships), each
// licence is a valid SPDX expression, and it says what the build record BUILDINFO says: the
// executable's version and sha256, and exactly the packages of its Linked-In list, each at its
// version, with a package URL pkg:deb/debian/NAME@VERSION?arch=ARCH, a dependency of the
// executable. Prints each problem on a line of its own and exits 1 when there is any.
// tests/release/check-sbom.sh runs it.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, sbomPath, recordPath] = process.argv.slice(2);
if (!recordPath) {
  console.error('usage: node check.cjs NODE_MODULES SBOM BUILDINFO');
  process.exit(2);
}
const need = (name) => require(path.join(path.resolve(modules), name));
const CDX = need('@cyclonedx/cyclonedx-library');
const parseSpdx = need('spdx-expression-parse');

const problems = [];
const problem = (text) => problems.push(text);

// The build record's fields: "Name: value" lines, and the indented lines of a list after "Name:".
function readRecord(text) {
  const fields = {};
  let list = null;
  for (const line of text.split('\n')) {
    if (line.startsWith(' ') && list) {
      list.push(line.trim());
    } else {
      const match = /^([A-Za-z0-9-]+):(?: (.*))?$/.exec(line);
      if (!match) continue;
      list = match[2] === undefined ? [] : null;
      fields[match[1]] = list ?? match[2];
    }
  }
  return fields;
}

async function main() {
  const text = fs.readFileSync(sbomPath, 'utf8');
  let bom;
  try {
    bom = JSON.parse(text);
  } catch (error) {
    console.error(`${sbomPath} is not JSON: ${error.message}`);
    process.exit(1);
  }

  // The schema takes any text as specVersion; this checker knows 1.6 only. The library names its
  // format versions by their text ("1.6").
  const formatVersion = '1.6';
  if (bom.specVersion !== formatVersion) {
    problem(`specVersion is ${JSON.stringify(bom.specVersion)}, not "${formatVersion}"`);
  }
  const validator = new CDX.Validation.JsonStrictValidator(formatVersion);
  const errors = await validator.validate(text);
  for (const error of errors ?? []) {
    const where = error.instancePath || '(the top)';
    const extra = error.params?.additionalProperty ? `: ${error.params.additionalProperty}` : '';
    problem(`not valid CycloneDX 1.6: ${where} ${error.message}${extra}`);
  }

  const record = readRecord(fs.readFileSync(recordPath, 'utf8'));
  const linked = new Map();
  for (const line of record['Linked-In'] ?? []) {
    const match = /^(\S+) \(= (\S+)\)$/.exec(line);
    if (match) linked.set(match[1], match[2]);
    else problem(`${recordPath}: cannot read the Linked-In line "${line}"`);
  }
  if (linked.size === 0) problem(`${recordPath} lists no Linked-In package`);
  const sums = new Map();
  for (const line of record['Checksums-Sha256'] ?? []) {
    const [sum, , file] = line.split(' ');
    sums.set(file, sum);
  }

  const program = bom.metadata?.component ?? {};
  if (program.name !== 'ZorvanBay.exe') {
    problem(`the SBOM's program is "${program.name}", not ZorvanBay.exe`);
  }
  if (program.version !== record.Version) {
    problem(`the SBOM gives version ${program.version}; ${recordPath} says ` +
      `${record.Version ?? 'none'}`);
  }
  const sha256 = (program.hashes ?? []).find((hash) => hash.alg === 'SHA-256')?.content;
  if (!sums.has('ZorvanBay.exe') || sha256 !== sums.get('ZorvanBay.exe')) {
    problem(`the SBOM gives ZorvanBay.exe the sha256 ${sha256}; ${recordPath} gives ` +
      `${sums.get('ZorvanBay.exe')}`);
  }

  const listed = new Map();
  for (const component of bom.components ?? []) {
    const name = component.name;
    if (listed.has(name)) problem(`the SBOM lists ${name} twice`);
    listed.set(name, component);
    if (!linked.has(name)) {
      problem(`the SBOM lists ${name}, which ${recordPath}'s Linked-In does not`);
      continue;
    }
    const version = linked.get(name);
    if (component.version !== version) {
      problem(`the SBOM gives ${name} version ${component.version}; Linked-In says ${version}`);
    }
    // A package URL's version is percent-encoded: "+" as %2B, ":" as %3A.
    const purl = `pkg:deb/debian/${name}@${encodeURIComponent(version)}?arch=`;
    if (!component.purl?.startsWith(purl) || !/^[a-z0-9-]+$/.test(component.purl.slice(purl.length))) {
      problem(`${name}'s package URL is ${component.purl}, not ${purl}ARCH`);
    }
    const licences = component.licenses ?? [];
    if (licences.length !== 1 || !licences[0].expression) {
      problem(`${name} has no licence expression`);
    } else {
      try {
        parseSpdx(licences[0].expression);
      } catch (error) {
        problem(`${name}'s licence is not an SPDX expression (${error.message}): ` +
          licences[0].expression);
      }
    }
  }
  for (const [name, version] of linked) {
    if (!listed.has(name)) {
      problem(`the SBOM lacks ${name} ${version}, which ${recordPath}'s Linked-In lists`);
    }
  }

  // How they relate: the program depends on every package, and on nothing else.
  const refs = new Set([program['bom-ref'], ...[...listed.values()].map((c) => c['bom-ref'])]);
  const dependencies = bom.dependencies ?? [];
  for (const dependency of dependencies) {
    for (const ref of [dependency.ref, ...(dependency.dependsOn ?? [])]) {
      if (!refs.has(ref)) problem(`the SBOM's dependencies name ${ref}, which it does not list`);
    }
  }
  const programs = dependencies.filter((dependency) => dependency.ref === program['bom-ref']);
  const wanted = [...listed.values()].map((c) => c['bom-ref']).sort();
  const got = [...(programs[0]?.dependsOn ?? [])].sort();
  if (programs.length !== 1 || JSON.stringify(got) !== JSON.stringify(wanted)) {
    problem(`ZorvanBay.exe should depend on each listed package (${wanted.join(', ')}); ` +
      `the SBOM says ${got.join(', ') || 'none'}`);
  }

  if (problems.length > 0) {
    for (const text of problems) console.error(`${sbomPath}: ${text}`);
    process.exit(1);
  }
  console.log(`${sbomPath}: valid CycloneDX 1.6; ZorvanBay.exe ${program.version} and the ` +
    `${linked.size} packages ${recordPath} lists as linked in`);
}

main().catch((error) => {
  console.error(`${sbomPath}: ${error.stack || error}`);
  process.exit(1);
});
