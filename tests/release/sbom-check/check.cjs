// Usage: node tests/release/sbom-check/check.cjs NODE_MODULES SBOM BUILDINFO EXE
// Checks an SBOM written by scripts/release/sbom.sh: it is valid against the published CycloneDX 1.6 JSON
// schema (CycloneDX's own validator, over Ajv, with the schema its library ships), each licence is
// a valid SPDX expression, and it says what the build record BUILDINFO says: the executable's
// version and sha256 (of the file as built; once BUILDINFO says it was signed, EXE's), the maker
// and the contact, and exactly the packages of its Linked-In list, each at its version, with a
// package URL pkg:deb/debian/NAME@VERSION?arch=ARCH, a dependency of the executable. It also holds
// each field BSI TR-03183-2 asks for (docs/distributing.md has the table): the SBOM's creator with
// a URL or e-mail address, its time and the tools that made it; for the executable and each
// package a supplier with a URL or e-mail address, the file name, the executable, archive and
// structured properties and the licence in effect (BSI's CycloneDX property taxonomy), the
// concluded licence and the declared one, and for the executable the SHA-512 of EXE, the file
// players get; and a statement of how complete the dependencies are. A build without the maker
// (BUILDINFO's "Manufacturer: unset") passes without those of the maker's fields, saying that it
// is not for release. Prints each problem on a line of its own and exits 1 when there is any.
// tests/release/check-sbom.sh runs it.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [modules, sbomPath, recordPath, exePath] = process.argv.slice(2);
if (!exePath) {
  console.error('usage: node check.cjs NODE_MODULES SBOM BUILDINFO EXE');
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
  // The executable's sums: those of EXE, the file players get; before signing, also those the
  // record gives for the file as built.
  const exe = fs.readFileSync(exePath);
  const digest = (alg) => crypto.createHash(alg).update(exe).digest('hex');
  const signed = record['Signed-With'] !== undefined;
  const hashOf = (hashes, alg) => (hashes ?? []).find((hash) => hash.alg === alg)?.content;
  const sha256 = hashOf(program.hashes, 'SHA-256');
  if (!signed && (!sums.has('ZorvanBay.exe') || sha256 !== sums.get('ZorvanBay.exe'))) {
    problem(`the SBOM gives ZorvanBay.exe the sha256 ${sha256}; ${recordPath} gives ` +
      `${sums.get('ZorvanBay.exe')}`);
  }
  const distribution = (program.externalReferences ?? []).filter((r) => r.type === 'distribution');
  if (distribution.length !== 1) {
    problem(`ZorvanBay.exe should have one distribution reference (the file players get); it ` +
      `has ${distribution.length}`);
  }
  for (const [alg, node] of [['SHA-256', 'sha256'], ['SHA-512', 'sha512']]) {
    const want = digest(node);
    for (const [where, hashes] of [['hashes', program.hashes],
      ['distribution reference', distribution[0]?.hashes]]) {
      const got = hashOf(hashes, alg);
      if (got !== want) {
        problem(`ZorvanBay.exe's ${where}: ${alg} ${got}, but ${exePath}'s is ${want}`);
      }
    }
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

  // What BSI TR-03183-2 asks for, beyond the above.
  const httpsOrMail = (entity) => (entity?.url ?? []).some((url) => /^https:\/\/[^\s]+$/.test(url)) ||
    (entity?.contact ?? []).some((contact) => /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(contact.email ?? ''));
  const metadata = bom.metadata ?? {};
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(metadata.timestamp ?? '')) {
    problem(`the SBOM has no time (metadata.timestamp) in UTC: ${metadata.timestamp}`);
  }
  const tools = metadata.tools?.components ?? [];
  if (tools.length === 0 || tools.some((tool) => !tool.name || !tool.version)) {
    problem('the SBOM does not name the tools that made it, each with its version (metadata.tools)');
  }
  // The maker: the record's, or none in a build without one.
  const maker = record.Manufacturer;
  const unset = maker === undefined || maker.startsWith('unset');
  const entities = [['the SBOM\'s creator (metadata.manufacturer)', metadata.manufacturer],
    ['the SBOM\'s supplier (metadata.supplier)', metadata.supplier],
    ['ZorvanBay.exe\'s manufacturer', program.manufacturer],
    ['ZorvanBay.exe\'s supplier', program.supplier]];
  const contacts = (program.externalReferences ?? []).filter((r) => r.type === 'security-contact');
  if (unset) {
    for (const [what, entity] of entities) {
      if (entity !== undefined) problem(`${what} is given, but ${recordPath} names no maker`);
    }
  } else {
    for (const [what, entity] of entities) {
      // The record's address is an https one (scripts/release/maker.sh): so is the entity's.
      if (entity?.name !== maker || !(entity.url ?? []).includes(record['Manufacturer-URL'])) {
        problem(`${what} should be ${maker} with ${record['Manufacturer-URL']}, as ` +
          `${recordPath} says; it is ${JSON.stringify(entity)}`);
      }
    }
    if (contacts.length !== 1 || contacts[0].url !== record['Security-Contact']) {
      problem(`ZorvanBay.exe's security contact should be ${record['Security-Contact']}, as ` +
        `${recordPath} says; the SBOM gives ${contacts.map((c) => c.url).join(', ') || 'none'}`);
    }
  }

  // checkLicences NAME COMPONENT: its concluded licence (licenses) and its declared one
  // (evidence.licenses), each one SPDX expression; what is concluded is among what is declared.
  const licenceIds = (tree) => tree.license ? [tree.license + (tree.plus ? '+' : '')]
    : [...licenceIds(tree.left), ...licenceIds(tree.right)];
  const checkLicences = (name, component) => {
    const found = {};
    for (const [kind, choice] of [['concluded', component.licenses],
      ['declared', component.evidence?.licenses]]) {
      const expression = choice?.length === 1 ? choice[0].expression : undefined;
      if (!expression || choice[0].acknowledgement !== kind) {
        problem(`${name} has no ${kind} licence expression`);
        continue;
      }
      try {
        found[kind] = licenceIds(parseSpdx(expression));
      } catch (error) {
        problem(`${name}'s ${kind} licence is not an SPDX expression (${error.message}): ` +
          expression);
      }
    }
    const extra = (found.concluded ?? []).filter((id) => found.declared && !found.declared.includes(id));
    if (extra.length > 0) {
      problem(`${name}'s concluded licence names ${extra.join(', ')}, which its declared one does not`);
    }
  };
  // checkProperties NAME COMPONENT FILENAME: BSI's properties, each once, with a value it allows.
  const allowed = {
    'bsi:component:executable': ['executable', 'non-executable'],
    'bsi:component:archive': ['archive', 'no archive'],
    'bsi:component:structured': ['structured', 'unstructured'],
  };
  const checkProperties = (name, component, filename) => {
    const properties = component.properties ?? [];
    const values = (property) => properties.filter((p) => p.name === property).map((p) => p.value);
    for (const [property, values_] of Object.entries(allowed)) {
      const got = values(property);
      if (got.length !== 1 || !values_.includes(got[0])) {
        problem(`${name} should have ${property} once, ${values_.join(' or ')}; it has ` +
          `${JSON.stringify(got)}`);
      }
    }
    const names = values('bsi:component:filename');
    if (names.length !== 1 || names[0] !== filename) {
      problem(`${name}'s bsi:component:filename should be ${filename}; it is ${JSON.stringify(names)}`);
    }
    const effective = values('bsi:component:effectiveLicence');
    const concluded = component.licenses?.[0]?.expression;
    if (effective.length !== 1 || effective[0] !== concluded) {
      problem(`${name}'s bsi:component:effectiveLicence should be its concluded licence ` +
        `${concluded}; it is ${JSON.stringify(effective)}`);
    }
  };
  checkLicences('ZorvanBay.exe', program);
  checkProperties('ZorvanBay.exe', program, 'ZorvanBaySetup.exe');
  for (const [name, component] of listed) {
    if (!linked.has(name)) continue;
    if (!httpsOrMail(component.supplier)) {
      problem(`${name} has no supplier with an https address or e-mail address`);
    }
    checkLicences(name, component);
    // The .deb it came in, as Debian's archive names it: NAME_VERSION_ARCH.deb, no epoch.
    const arch = /[?&]arch=([a-z0-9-]+)/.exec(component.purl ?? '')?.[1];
    checkProperties(name, component, `${name}_${linked.get(name).replace(/^[0-9]+:/, '')}_${arch}.deb`);
  }
  // How complete it is: the executable's dependencies are stated complete, and every component
  // is in some statement.
  const compositions = bom.compositions ?? [];
  const stated = new Set(compositions.flatMap((c) => c.dependencies ?? []));
  if (!compositions.some((c) => c.aggregate === 'complete' &&
    (c.dependencies ?? []).includes(program['bom-ref']))) {
    problem('the SBOM does not say that ZorvanBay.exe\'s dependencies are complete (compositions)');
  }
  for (const ref of refs) {
    if (!stated.has(ref)) problem(`the SBOM does not say how complete ${ref}'s dependencies are`);
  }

  if (problems.length > 0) {
    for (const text of problems) console.error(`${sbomPath}: ${text}`);
    process.exit(1);
  }
  console.log(`${sbomPath}: valid CycloneDX 1.6 with BSI TR-03183-2's fields; ZorvanBay.exe ` +
    `${program.version} and the ${linked.size} packages ${recordPath} lists as linked in` +
    (unset ? `; ${recordPath} names no maker: not for release` : `; made by ${maker}`));
}

main().catch((error) => {
  console.error(`${sbomPath}: ${error.stack || error}`);
  process.exit(1);
});
