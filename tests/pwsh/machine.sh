#!/bin/bash
# Lays out the Windows files of the real PowerShell layer, from NuGet packages that `dotnet
# restore` fetches into the NuGet cache (WindowsPackages.csproj):
#   OUT/files/Program Files/dotnet/   the .NET runtime for Windows, as its installer lays it out:
#       host/fxr/V/hostfxr.dll, shared/Microsoft.NETCore.App/V/ (the runtime pack's managed and
#       native files but hostfxr.dll), shared/Microsoft.WindowsDesktop.App/V/
#   OUT/files/WindowsPowerShell/v1.0/ PowerShell for Windows, pwsh.exe also as powershell.exe
# tests/pwsh/prefix.sh puts them into each new Wine prefix.
#
#   machine.sh DOTNET PROJECT OUT PWSH_VERSION RUNTIME_VERSION
set -euo pipefail
dotnet=$1 project=$2 out=$3 pwsh_version=$4 runtime_version=$5
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1

# The project is restored from a copy, so its obj/ folder lands in the build folder.
mkdir -p "$out/restore"
cp "$project" "$out/restore/WindowsPackages.csproj"
"$dotnet" restore "$out/restore/WindowsPackages.csproj" -nodeReuse:false -v quiet \
  "-p:PowerShellVersion=$pwsh_version" "-p:RuntimeVersion=$runtime_version" >"$out/restore.log" ||
  { cat "$out/restore.log" >&2; exit 1; }
packages=$("$dotnet" nuget locals global-packages --list)
packages=${packages#global-packages: }
packages=${packages%/}

pwsh=$packages/powershell/$pwsh_version/tools/net10.0/any/win
core=$packages/microsoft.netcore.app.runtime.win-x64/$runtime_version/runtimes/win-x64
desktop=$packages/microsoft.windowsdesktop.app.runtime.win-x64/$runtime_version/runtimes/win-x64
for folder in "$pwsh" "$core/lib/net10.0" "$core/native" "$desktop/lib/net10.0" "$desktop/native"; do
  [ -d "$folder" ] || { echo "machine.sh: no $folder after the restore" >&2; exit 1; }
done

files=$out/files
rm -rf "$files" "$files.new"
dotnet_root=$files.new/Program\ Files/dotnet
mkdir -p "$dotnet_root/host/fxr/$runtime_version" \
  "$dotnet_root/shared/Microsoft.NETCore.App/$runtime_version" \
  "$dotnet_root/shared/Microsoft.WindowsDesktop.App/$runtime_version" \
  "$files.new/WindowsPowerShell"
cp "$core/native/hostfxr.dll" "$dotnet_root/host/fxr/$runtime_version/"
cp -r "$core/lib/net10.0/." "$dotnet_root/shared/Microsoft.NETCore.App/$runtime_version/"
find "$core/native" -maxdepth 1 -type f ! -name hostfxr.dll \
  -exec cp {} "$dotnet_root/shared/Microsoft.NETCore.App/$runtime_version/" \;
cp -r "$desktop/lib/net10.0/." "$desktop/native/." \
  "$dotnet_root/shared/Microsoft.WindowsDesktop.App/$runtime_version/"
cp -r "$pwsh" "$files.new/WindowsPowerShell/v1.0"
cp "$files.new/WindowsPowerShell/v1.0/pwsh.exe" "$files.new/WindowsPowerShell/v1.0/powershell.exe"
# Package files may be read-only in the cache; the copies in each prefix are links to these.
chmod -R u+w "$files.new"
mv "$files.new" "$files"
