// The launcher's own script texts, from psscripts (scripts_tool.cpp), built natively from the
// launcher's sources.
using System.Diagnostics;
using System.Text;

namespace PowerShellEngineTests
{
    public sealed class ScriptsTool : IDisposable
    {
        readonly Process process;

        public ScriptsTool(string path)
        {
            var start = new ProcessStartInfo(path)
            {
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
                UseShellExecute = false,
            };
            process = Process.Start(start) ?? throw new InvalidOperationException("no " + path);
        }

        public void Dispose()
        {
            process.StandardInput.Close();
            process.WaitForExit();
            process.Dispose();
        }

        // The answer to one request: the text, or null and the failure's text.
        public (string? text, string? failure) Ask(string kind, params string[] texts)
        {
            Send(kind, texts);
            return ReadAnswer();
        }

        public string Quote(string text) => Ask("quote", text).text!;
        public string BoxScript(string message) => Ask("box", message).text!;
        public string ShortcutScript(string link, string target) =>
            Ask("shortcut", link, target).text!;

        // The shortcut script install() gives PowerShell for a profile (LOCALAPPDATA and
        // APPDATA), on a system with the ANSI code page and the short names given: each a path
        // and the short name of its final element.
        public string InstallScript(int codePage, string local, string roaming,
                                    params (string path, string name)[] shortNames)
        {
            var texts = new List<string> { local, roaming };
            foreach (var (path, name) in shortNames)
                texts.AddRange(new[] { path, name });
            var (script, failure) = Ask("install " + codePage, texts.ToArray());
            return script ?? throw new InvalidOperationException("install failed: " + failure);
        }

        // The elements of a command line as Windows splits it (CommandLineToArgvW's rules), read
        // by the tests' reference reader.
        public List<string> Split(string line)
        {
            Send("split", line);
            var answer = ReadLine();
            return answer.Length == 0 ? new List<string>()
                                      : answer.Split(' ').Select(Decode).ToList();
        }

        // psQuote of many texts at once, in order.
        public List<string> QuoteAll(IReadOnlyList<string> texts)
        {
            // Written beside the reading, so that neither pipe fills up while the other waits.
            var writer = Task.Run(() =>
            {
                foreach (var text in texts)
                    process.StandardInput.Write(Request("quote", text));
                process.StandardInput.Flush();
            });
            var quoted = texts.Select(_ => ReadAnswer().text!).ToList();
            writer.Wait();
            return quoted;
        }

        static string Request(string kind, params string[] texts) =>
            kind + string.Concat(texts.Select(t => " " + Encode(t))) + "\n";

        void Send(string kind, params string[] texts)
        {
            process.StandardInput.Write(Request(kind, texts));
            process.StandardInput.Flush();
        }

        string ReadLine() => process.StandardOutput.ReadLine() ??
                             throw new InvalidOperationException("psscripts ended early");

        (string? text, string? failure) ReadAnswer()
        {
            var line = ReadLine();
            return line.StartsWith('!') ? (null, Decode(line.Substring(1)))
                                        : (Decode(line), null);
        }

        // "u" and then each UTF-16 code unit as four hex digits.
        static string Encode(string text)
        {
            var hex = new StringBuilder("u");
            foreach (char c in text)
                hex.Append(((int)c).ToString("X4"));
            return hex.ToString();
        }

        static string Decode(string word)
        {
            if (!word.StartsWith('u') || word.Length % 4 != 1)
                throw new FormatException("not a text from psscripts: " + word);
            var text = new StringBuilder();
            for (int i = 1; i < word.Length; i += 4)
                text.Append((char)Convert.ToInt32(word.Substring(i, 4), 16));
            return text.ToString();
        }
    }
}
