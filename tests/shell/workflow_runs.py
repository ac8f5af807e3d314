"""Usage: python3 tests/shell/workflow_runs.py WORKFLOW...

Debian's shellcheck at warning level over the run: blocks of GitHub Actions workflows, each as
the shell its step runs it with, for tests/shell/check-shell.sh. The shell is the step's
`shell:`, else the job's or the workflow's `defaults: run: shell:`, else the runner's default:
bash, or PowerShell on a Windows runner. Blocks for bash or sh are checked; PowerShell, cmd and
the rest are not shell. Each `${{ ... }}` expression, which GitHub replaces before the shell
reads the block, stands as a variable the shell is given ($GITHUB_EXPRESSION). A warning is
printed as WORKFLOW:LINE:COLUMN: ..., its line and column the workflow's own. Exits 1 when any
block has a warning, 2 when a workflow cannot be read; the last line says how many blocks were
checked.
"""

import os
import re
import subprocess
import sys
import tempfile

try:
    import yaml
except ImportError:
    sys.exit("check-shell: python3 has no yaml module (Debian's python3-yaml: "
             "scripts/dev/install-deps.sh test)")

EXPRESSION = re.compile(r"\$\{\{.*?\}\}")
PLACEHOLDER = "${GITHUB_EXPRESSION}"


def mapping(node):
    """A YAML mapping node's keys (as text) and value nodes; {} for anything else."""
    if not isinstance(node, yaml.MappingNode):
        return {}
    return {key.value: value for key, value in node.value if isinstance(key, yaml.ScalarNode)}


def text(node):
    return node.value if isinstance(node, yaml.ScalarNode) else None


def default_shell(defaults):
    return text(mapping(mapping(defaults).get("run")).get("shell"))


def runs_on_windows(job):
    """Whether every runner the job may get is a Windows one (its default shell PowerShell)."""
    runs_on = job.get("runs-on")
    if isinstance(runs_on, yaml.SequenceNode):  # one runner, with all these labels
        runners = [[text(label) or "" for label in runs_on.value]]
    else:
        runners = [[text(runs_on) or ""]]
        # runs-on: ${{ matrix.os }}: each of the matrix's values for that key is a runner.
        named = re.fullmatch(r"\$\{\{\s*matrix\.([\w-]+)\s*\}\}", runners[0][0].strip())
        values = mapping(mapping(job.get("strategy")).get("matrix")).get(
            named.group(1)) if named else None
        if isinstance(values, yaml.SequenceNode):
            runners = [[text(value) or ""] for value in values.value]
    return all(any("windows" in label.lower() for label in labels) for labels in runners)


def blocks(path):
    """(job, step, shell, line, column, text) for each run: block of bash or sh: the line and
    column in the workflow where the block's text starts."""
    with open(path, encoding="utf-8") as file:
        source = file.read()
    lines = source.splitlines()
    root = mapping(yaml.compose(source))
    workflow_shell = default_shell(root.get("defaults"))
    for job_id, job_node in mapping(root.get("jobs")).items():
        job = mapping(job_node)
        job_shell = default_shell(job.get("defaults")) or workflow_shell
        fallback = job_shell or ("pwsh" if runs_on_windows(job) else "bash")
        steps = job.get("steps")
        for number, step_node in enumerate(getattr(steps, "value", None) or [], 1):
            step = mapping(step_node)
            run = step.get("run")
            if not isinstance(run, yaml.ScalarNode):
                continue
            shell = ((text(step.get("shell")) or "").split() or [fallback])[0]
            if shell not in ("bash", "sh"):
                continue
            name = text(step.get("name")) or f"step {number}"
            if run.style in ("|", ">"):
                # A block scalar (run: |) starts on the line after its indicator, indented.
                line = run.start_mark.line + 2
                first = lines[line - 1] if line <= len(lines) else ""
                column = len(first) - len(first.lstrip(" ")) + 1
            else:
                line, column = run.start_mark.line + 1, run.start_mark.column + 1
            yield job_id, name, shell, line, column, run.value


def main(workflows):
    checked = 0
    warned = False
    gcc_line = re.compile(r"^(.*?):(\d+):(\d+): (.*)$")
    with tempfile.TemporaryDirectory() as work:
        for workflow in workflows:
            try:
                found = list(blocks(workflow))
            except (OSError, yaml.YAMLError) as error:
                print(f"check-shell: {workflow}: cannot be read: {error}", file=sys.stderr)
                return 2
            for job, step, shell, first_line, first_column, body in found:
                checked += 1
                script = os.path.join(work, f"{checked}.sh")
                with open(script, "w", encoding="utf-8") as file:
                    file.write(EXPRESSION.sub(PLACEHOLDER, body))
                result = subprocess.run(
                    ["shellcheck", "-s", shell, "-S", "warning", "-f", "gcc", script],
                    capture_output=True, text=True, check=False)
                if result.returncode not in (0, 1):
                    print(f"check-shell: shellcheck failed on {workflow}, job {job}, {step}: "
                          f"{result.stderr.strip()}", file=sys.stderr)
                    return 2
                for line in result.stdout.splitlines():
                    where = gcc_line.match(line)
                    if not where:
                        continue
                    warned = True
                    row = first_line + int(where.group(2)) - 1
                    column = int(where.group(3)) + (first_column - 1)
                    print(f"{workflow}:{row}:{column}: {where.group(4)} "
                          f"(job {job}, \"{step}\", {shell})")
    print(f"{checked} run: blocks of {len(workflows)} workflow(s) checked")
    return 1 if warned else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
