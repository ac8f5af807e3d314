// Checks a Dependabot configuration: node dependabot.cjs MODULES_DIR FILE
// Prints each problem as "file: where: message" and exits 1 when there is one, 2 when it can't
// run. Two checks: the file against Dependabot's published JSON schema (SchemaStore's
// dependabot-2.0.json, kept beside this script as dependabot-2.0.schema.json, from SchemaStore's
// repository at commit 3b6446ad8a077bac56f4a4796c0b7fd88927fc8e, Apache-2.0: its LICENSE and
// NOTICE beside it), read by Ajv; and each update's directory against the repository, the
// folder that holds .github/: it must exist, and for npm hold a package.json and its lockfile.
// A directory that doesn't is no error to Dependabot, which then quietly updates nothing.
"use strict";
const path = require("node:path");
const fs = require("node:fs");

function schemaProblems(modules, config) {
  const Ajv = require(path.resolve(modules, "ajv"));
  // The schema names formats Ajv doesn't know without a plugin; none of them decides anything
  // that Dependabot's own reading of the file would refuse.
  const ajv = new Ajv({ allErrors: true, strict: false, validateFormats: false });
  const schema = JSON.parse(fs.readFileSync(path.join(__dirname, "dependabot-2.0.schema.json")));
  const validate = ajv.compile(schema);
  if (validate(config)) return [];
  // The schema's if/then and oneOf add a summary error after the detailed ones, which says no
  // more; and it reaches the schedule by two paths, so that each of its errors comes twice.
  const messages = validate.errors
    .filter((e) => e.keyword !== "if" && e.keyword !== "oneOf")
    .map((e) => {
      const extra =
        e.keyword === "additionalProperties"
          ? ` ("${e.params.additionalProperty}")`
          : e.keyword === "enum"
            ? `: ${e.params.allowedValues.join(", ")}`
            : "";
      return `${e.instancePath || "/"}: ${e.message}${extra}`;
    });
  return [...new Set(messages)];
}

function directoryProblems(root, config) {
  const problems = [];
  (config.updates || []).forEach((update, i) => {
    const dirs = update.directories || (update.directory ? [update.directory] : []);
    for (const dir of dirs) {
      if (/[*?[]/.test(dir)) continue; // a glob: Dependabot matches it, nothing to look up here
      const where = path.join(root, dir);
      if (!fs.existsSync(where) || !fs.statSync(where).isDirectory()) {
        problems.push(`/updates/${i}: directory ${dir} does not exist in the repository`);
      } else if (update["package-ecosystem"] === "npm") {
        for (const file of ["package.json", "package-lock.json"]) {
          if (!fs.existsSync(path.join(where, file))) {
            problems.push(`/updates/${i}: directory ${dir} has no ${file}`);
          }
        }
      }
    }
  });
  return problems;
}

function main() {
  const [modules, file, ...rest] = process.argv.slice(2);
  if (!modules || !file || rest.length > 0) {
    console.error("usage: node dependabot.cjs MODULES_DIR FILE");
    return 2;
  }
  const YAML = require(path.resolve(modules, "yaml"));
  let config;
  try {
    config = YAML.parse(fs.readFileSync(file, "utf8"));
  } catch (error) {
    console.log(`${file}: not YAML: ${error.message.split("\n")[0]}`);
    return 1;
  }
  // The repository is the folder that holds .github/, where Dependabot reads the file.
  const root = path.resolve(path.dirname(file), "..");
  const problems = schemaProblems(modules, config);
  if (problems.length === 0) problems.push(...directoryProblems(root, config));
  for (const problem of problems) console.log(`${file}: ${problem}`);
  return problems.length === 0 ? 0 : 1;
}

try {
  process.exit(main());
} catch (error) {
  console.error(`dependabot.cjs: ${error.message}`);
  process.exit(2);
}
