# Usage: /usr/bin/python3 -I -S tests/release/sbom-check/schema.py SCHEMA_DIR SBOM
# Checks SBOM against CycloneDX's published 1.6 JSON schema, with Debian's python3-jsonschema: a
# validator of its own, beside CycloneDX's (check.cjs, over Ajv). The schema files come from
# SCHEMA_DIR, CycloneDX's library's copy of them (res/schema of the npm package pinned in
# tests/release/sbom-check/package-lock.json): bom-1.6 and the two it refers to, SPDX's licence
# identifiers and JSF, each under the address the copy names it by, so that nothing is fetched. The
# copy differs from the published file in the names of those two, and in leaving the bill's
# "version" out of what is required, which is put back here. Run without the site folders (-S), it
# takes the validator from Debian's folder only, never from one installed by pip. Prints each
# problem on a line of its own and exits 1 when there is any; tests/release/check-sbom.sh runs it.
import json
import sys
import warnings

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import jsonschema  # noqa: E402  (Debian's, from the folder above)

if len(sys.argv) != 3:
    print("usage: schema.py SCHEMA_DIR SBOM", file=sys.stderr)
    sys.exit(2)
schema_dir, sbom_path = sys.argv[1:]
base = "http://cyclonedx.org/schema/"
schemas = {}
for name in ("bom-1.6", "spdx", "jsf-0.82"):
    with open(f"{schema_dir}/{name}.SNAPSHOT.schema.json", encoding="utf-8") as handle:
        schemas[f"{base}{name}.SNAPSHOT.schema.json"] = json.load(handle)
schema = schemas[base + "bom-1.6.SNAPSHOT.schema.json"]
if "version" not in schema["required"]:
    schema["required"].append("version")
try:
    with open(sbom_path, encoding="utf-8") as handle:
        bom = json.load(handle)
except ValueError as error:
    print(f"{sbom_path} is not JSON: {error}", file=sys.stderr)
    sys.exit(1)

validator_class = jsonschema.validators.validator_for(schema)
# jsonschema 4.18 and later resolve references through "referencing" (Debian 13); 4.10 (Debian
# 12) through RefResolver, which the later ones still take, with a warning.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    resolver = jsonschema.RefResolver(base + "bom-1.6.SNAPSHOT.schema.json", schema,
                                       store=schemas)
    validator = validator_class(schema, resolver=resolver,
                                format_checker=validator_class.FORMAT_CHECKER)
    errors = sorted(validator.iter_errors(bom), key=lambda error: list(error.absolute_path))

for error in errors:
    where = "/" + "/".join(str(part) for part in error.absolute_path)
    message = " ".join(error.message.split())
    if len(message) > 200:
        message = message[:200] + "..."
    print(f"{sbom_path}: not valid under the CycloneDX 1.6 schema (python3-jsonschema): "
          f"{where}: {message}", file=sys.stderr)
if errors:
    sys.exit(1)
print(f"{sbom_path}: valid under the CycloneDX 1.6 schema (python3-jsonschema)")
