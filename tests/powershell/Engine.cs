// PowerShell's own engine reading and running the launcher's two scripts, with stand-ins for what
// exists only on Windows: the WScript.Shell COM object and the WPF message box.
using System.Management.Automation;
using System.Management.Automation.Language;
using System.Management.Automation.Runspaces;
using System.Runtime.InteropServices;
using System.Text;

namespace System.Windows
{
    // Stands in for WPF's MessageBox (PresentationFramework). The engine finds a type by its full
    // name in the assemblies loaded into the process, and this one is loaded: it is the host's.
    public static class MessageBox
    {
        public static string Show(string messageBoxText, string caption)
        {
            PowerShellEngineTests.Recorder.Events.Add(
                new[] { "Show", messageBoxText, caption });
            return "OK";
        }
    }
}

namespace PowerShellEngineTests
{
    // What the stand-ins were asked to do during one run, in order: each event a name and its
    // texts.
    public static class Recorder
    {
        public static readonly List<string[]> Events = new();

        // Called by the New-Object stand-in; only the shell object is known.
        public static object NewObject(string comObject)
        {
            Events.Add(new[] { "New-Object -ComObject", comObject });
            return new ShellStandin();
        }

        public static void AddType(string assemblyName) =>
            Events.Add(new[] { "Add-Type -AssemblyName", assemblyName });
    }

    // WScript.Shell as the shortcut script uses it.
    public sealed class ShellStandin
    {
        public ShortcutStandin CreateShortcut(string path)
        {
            Recorder.Events.Add(new[] { "CreateShortcut", path });
            return new ShortcutStandin(path);
        }
    }

    // The shortcut object: only the properties the launcher may set exist, so setting any other
    // (Arguments, IconLocation, Hotkey, WindowStyle) is an error in the run. Windows' object
    // converts the link's path, the target and the working folder to the system's ANSI code
    // page, and a path with a character missing there can't be saved. This one does the same
    // for the code page of the system it stands for, AnsiCodePage (set by each check, 1252 as on
    // an English-language Windows unless it says otherwise): Save throws as the COM object
    // does, and records nothing, unless each path comes back unchanged through that code page.
    public sealed class ShortcutStandin
    {
        public static int AnsiCodePage = 1252;

        readonly string link;
        string target = "", folder = "";

        public ShortcutStandin(string link) => this.link = link;

        public string TargetPath
        {
            set
            {
                target = value;
                Recorder.Events.Add(new[] { "TargetPath", value });
            }
        }
        public string WorkingDirectory
        {
            set
            {
                folder = value;
                Recorder.Events.Add(new[] { "WorkingDirectory", value });
            }
        }
        public string Description { set => Recorder.Events.Add(new[] { "Description", value }); }

        public void Save()
        {
            if (!new[] { link, target, folder }.All(t => CodePage.Holds(AnsiCodePage, t)))
            {
                // HRESULT_FROM_WIN32(ERROR_INVALID_NAME): "The filename, directory name, or
                // volume label syntax is incorrect."
                throw new COMException($"Unable to save shortcut \"{link}\".",
                                       unchecked((int)0x8007007B));
            }
            Recorder.Events.Add(new[] { "Save" });
        }
    }

    // Windows code pages as .NET's own tables have them (1252, 1250, 1255, 932 and the others of
    // System.Text.Encoding.CodePages), with no best-fit look-alikes: a character a code page lacks
    // fails the conversion instead of becoming another. UTF-8 (65001) holds every text but one
    // with half of a surrogate pair alone.
    public static class CodePage
    {
        static readonly Dictionary<int, Encoding> Tables = new();

        static Encoding Table(int codePage)
        {
            lock (Tables)
            {
                if (Tables.TryGetValue(codePage, out var table))
                    return table;
                Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
                table = codePage == 65001
                    ? new UTF8Encoding(false, throwOnInvalidBytes: true)
                    : Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback,
                                           DecoderFallback.ExceptionFallback);
                Tables[codePage] = table;
                return table;
            }
        }

        // Whether the text comes back unchanged through the code page.
        public static bool Holds(int codePage, string text)
        {
            var table = Table(codePage);
            try
            {
                return table.GetString(table.GetBytes(text)) == text;
            }
            catch (EncoderFallbackException)
            {
                return false;
            }
        }
    }

    public sealed class Engine : IDisposable
    {
        readonly Runspace runspace;

        public Engine()
        {
            var state = InitialSessionState.CreateDefault2();
            // Functions come before cmdlets of the same name, so these replace the real ones.
            // Mandatory, named parameters: any other way of calling them fails the run.
            state.Commands.Add(new SessionStateFunctionEntry("New-Object",
                "param([Parameter(Mandatory)][string]$ComObject) " +
                "[PowerShellEngineTests.Recorder]::NewObject($ComObject)"));
            state.Commands.Add(new SessionStateFunctionEntry("Add-Type",
                "param([Parameter(Mandatory)][string]$AssemblyName) " +
                "[PowerShellEngineTests.Recorder]::AddType($AssemblyName)"));
            runspace = RunspaceFactory.CreateRunspace(state);
            runspace.Open();
        }

        public void Dispose() => runspace.Dispose();

        // Runs a script as -Command would, in a scope of its own, and gives what the stand-ins
        // recorded, or the first error.
        public (List<string[]> events, string? error) Run(string script)
        {
            Recorder.Events.Clear();
            using var shell = PowerShell.Create();
            shell.Runspace = runspace;
            shell.AddScript(script, useLocalScope: true);
            try
            {
                shell.Invoke();
            }
            catch (RuntimeException e)
            {
                return (new List<string[]>(Recorder.Events), e.Message);
            }
            if (shell.Streams.Error.Count > 0)
                return (new List<string[]>(Recorder.Events), shell.Streams.Error[0].ToString());
            return (new List<string[]>(Recorder.Events), null);
        }

        // Runs a script whose output is a list of texts and gives them, or the error.
        public (List<string> values, string? error) Values(string script)
        {
            using var shell = PowerShell.Create();
            shell.Runspace = runspace;
            shell.AddScript(script, useLocalScope: true);
            try
            {
                var values = shell.Invoke().Select(o => o.BaseObject as string ?? "").ToList();
                return (values, shell.Streams.Error.FirstOrDefault()?.ToString());
            }
            catch (RuntimeException e)
            {
                return (new List<string>(), e.Message);
            }
        }
    }

    // A script as the parser reads it: the top-level statements, each shown with the extent of
    // every single-quoted literal in it replaced by "<>", and the literals' values in order.
    public sealed class Parsed
    {
        public readonly List<string> Errors = new();
        public readonly List<string> Statements = new();
        public readonly List<string> Shapes = new();
        public readonly List<string> Literals = new();

        public Parsed(string script)
        {
            var ast = Parser.ParseInput(script, out Token[] _, out ParseError[] errors);
            Errors.AddRange(errors.Select(e => e.Message));
            if (ast.ParamBlock != null || ast.BeginBlock != null || ast.ProcessBlock != null ||
                ast.DynamicParamBlock != null)
            {
                Errors.Add("the script has blocks besides its statements");
            }
            if (ast.EndBlock == null)
                return;
            foreach (var statement in ast.EndBlock.Statements)
            {
                var literals = statement.FindAll(IsSingleQuoted, true)
                                   .Cast<StringConstantExpressionAst>()
                                   .ToList();
                var text = statement.Extent.Text;
                // From the last literal back, so the earlier offsets still hold.
                foreach (var literal in Enumerable.Reverse(literals))
                {
                    var start = literal.Extent.StartOffset - statement.Extent.StartOffset;
                    text = text.Substring(0, start) + "<>" +
                           text.Substring(start + literal.Extent.Text.Length);
                }
                Statements.Add(text);
                Shapes.Add(Shape(statement));
                Literals.AddRange(literals.Select(l => l.Value));
            }
        }

        static bool IsSingleQuoted(Ast node) =>
            node is StringConstantExpressionAst s &&
            s.StringConstantType == StringConstantType.SingleQuoted;

        // The kinds of the statement's nodes, outermost first, without the "Ast" ending.
        static string Shape(Ast statement) =>
            string.Join(" ", statement.FindAll(_ => true, true)
                                 .Select(n => n.GetType().Name.Replace("Ast", "")));
    }
}
