// The launcher's two PowerShell scripts, read by PowerShell's parser and run in its engine.
//
//   PowerShellEngineTests core   <psscripts>          scripts the launcher's code makes of the
//                                                      texts below, and one near the length limit
//   PowerShellEngineTests random <psscripts> [seed]   psQuote of 10,000 random texts, read back
//   PowerShellEngineTests real   <folder>              the scripts the real executable gave the
//                                                      PowerShell stand-in under Wine, as saved
//                                                      there by record_scripts_test.cpp
//   PowerShellEngineTests records <sample>           Recorded's reading of
//                                                      tests/tools/records.sample, the record every
//                                                      reader of the stand-ins' format is checked
//                                                      against
//
// Exit status 0 when every check holds, 1 when one fails (each failure is printed).
using System.Text;

namespace PowerShellEngineTests
{
    public static class Program
    {
        const string Description = "Play Zorvan Bay (official Cloudflare Pages game)";
        const string Caption = "Zorvan Bay";
        static readonly string[] PowerShellArgs =
            { "powershell.exe", "-NoProfile", "-NonInteractive", "-Command" };

        static readonly string[] ShortcutStatements =
        {
            "$sh=New-Object -ComObject WScript.Shell",
            "$sc=$sh.CreateShortcut(<>)",
            "$sc.TargetPath=<>",
            "$sc.WorkingDirectory=<>",
            "$sc.Description=<>",
            "$sc.Save()",
        };

        // The node kinds of each statement: a command, a method call with one argument, three
        // property assignments, a call with none.
        static readonly string[] ShortcutShapes =
        {
            "AssignmentStatement VariableExpression Pipeline Command StringConstantExpression " +
                "CommandParameter StringConstantExpression",
            "AssignmentStatement VariableExpression CommandExpression InvokeMemberExpression " +
                "VariableExpression StringConstantExpression StringConstantExpression",
            "AssignmentStatement MemberExpression VariableExpression StringConstantExpression " +
                "CommandExpression StringConstantExpression",
            "AssignmentStatement MemberExpression VariableExpression StringConstantExpression " +
                "CommandExpression StringConstantExpression",
            "AssignmentStatement MemberExpression VariableExpression StringConstantExpression " +
                "CommandExpression StringConstantExpression",
            "Pipeline CommandExpression InvokeMemberExpression VariableExpression " +
                "StringConstantExpression",
        };

        static readonly string[] BoxStatements =
        {
            "Add-Type -AssemblyName PresentationFramework",
            "[System.Windows.MessageBox]::Show(<>,<>)",
        };

        // A command, then a static method call with exactly two arguments.
        static readonly string[] BoxShapes =
        {
            "Pipeline Command StringConstantExpression CommandParameter StringConstantExpression",
            "Pipeline CommandExpression InvokeMemberExpression TypeExpression " +
                "StringConstantExpression StringConstantExpression StringConstantExpression",
        };

        public static int Main(string[] args)
        {
            if (args.Length < 2)
            {
                Console.Error.WriteLine(
                    "usage: PowerShellEngineTests core|random|real|records <path> [seed]");
                return 2;
            }
            var checks = new Checks();
            var clock = System.Diagnostics.Stopwatch.StartNew();
            if (args[0] == "records")
            {
                Records(checks, args[1]);
                Console.WriteLine($"records: {checks.Count} checks, {checks.Failures} failed");
                return checks.Failures == 0 ? 0 : 1;
            }
            using (var engine = new Engine())
            {
                switch (args[0])
                {
                    case "core":
                        using (var tool = new ScriptsTool(args[1]))
                            Core(checks, engine, tool);
                        break;
                    case "random":
                        using (var tool = new ScriptsTool(args[1]))
                            Random(checks, engine, tool,
                                   args.Length > 2 ? int.Parse(args[2]) : 20261214);
                        break;
                    case "real":
                        Real(checks, engine, args[1]);
                        break;
                    default:
                        Console.Error.WriteLine("unknown group " + args[0]);
                        return 2;
                }
            }
            Console.WriteLine($"{args[0]}: {checks.Count} checks, {checks.Failures} failed, " +
                              $"{clock.ElapsedMilliseconds} ms");
            return checks.Failures == 0 ? 0 : 1;
        }

        // The sample record, read as the C++ and bash readers read it: each value written out.
        static void Records(Checks checks, string sample)
        {
            var record = Recorded.Read(sample);
            const string edge = "Z:\\work\\bin\\msedge.exe";
            checks.Equal("sample", "module", edge, record["module"]);
            checks.Equal("sample", "cmdline", "\"" + edge + "\" --app=https://x/ \"a b\"",
                         record.CommandLine);
            checks.Equal("sample", "args", new[]
            {
                edge, "100% sure", "tab\tand\nline\r", "",
                "Z\u00f6rvan \U0001F3AE 'q' \"dq\" $(x) `b`", "A\u00e9", "C:\\new\\table\\x41 \\n",
            }, record.Args);
            checks.Equal("sample", "env", "PATH=C:\\x;C:\\y", record["env"]);
        }

        // ---- the checks on one script ----

        // `saves`: whether the shortcut object of a system whose ANSI code page is `codePage`
        // saves the shortcut, or refuses a path that the code page lacks a character of.
        static void CheckShortcut(Checks checks, Engine engine, string name, string script,
                                  string link, string target, string folder, bool saves = true,
                                  int codePage = 1252)
        {
            ShortcutStandin.AnsiCodePage = codePage;
            var parsed = new Parsed(script);
            checks.Equal(name, "parse errors", "", string.Join("; ", parsed.Errors));
            checks.Equal(name, "statements", ShortcutStatements, parsed.Statements);
            checks.Equal(name, "statement shapes", ShortcutShapes, parsed.Shapes);
            checks.Equal(name, "literals", new[] { link, target, folder, Description },
                         parsed.Literals);

            var (events, error) = engine.Run(script);
            if (saves)
            {
                checks.Equal(name, "run error", "", error ?? "");
            }
            else
            {
                checks.Equal(name, "the save refused", true,
                             (error ?? "").Contains($"Unable to save shortcut \"{link}\"."));
            }
            var asked = new List<string>
            {
                Event("New-Object -ComObject", "WScript.Shell"),
                Event("CreateShortcut", link),
                Event("TargetPath", target),
                Event("WorkingDirectory", folder),
                Event("Description", Description),
            };
            if (saves)
                asked.Add(Event("Save"));
            checks.Equal(name, "what the shell object was asked", asked,
                         events.Select(e => Event(e)));
        }

        // `message` is the text the box must show, or null with `messageCheck` judging it.
        static void CheckBox(Checks checks, Engine engine, string name, string script,
                             string? message, Func<string, string?>? messageCheck = null)
        {
            var parsed = new Parsed(script);
            checks.Equal(name, "parse errors", "", string.Join("; ", parsed.Errors));
            checks.Equal(name, "statements", BoxStatements, parsed.Statements);
            checks.Equal(name, "statement shapes", BoxShapes, parsed.Shapes);

            var (events, error) = engine.Run(script);
            checks.Equal(name, "run error", "", error ?? "");
            var shown = events.Count == 2 && events[1].Length == 3 ? events[1][1] : "";
            checks.Equal(name, "what the stand-ins were asked",
                         new[]
                         {
                             Event("Add-Type -AssemblyName", "PresentationFramework"),
                             Event("Show", message ?? shown, Caption),
                         },
                         events.Select(e => Event(e)));
            if (message != null)
                checks.Equal(name, "literals", new[] { message, Caption }, parsed.Literals);
            if (messageCheck != null)
                checks.Equal(name, "the message shown", "", messageCheck(shown) ?? "");
        }

        static string Event(params string[] parts) =>
            string.Join(" | ", parts.Select(Checks.Show));

        // ---- core: scripts from the launcher's code ----

        static void Core(Checks checks, Engine engine, ScriptsTool tool)
        {
            foreach (var (name, text) in Texts.Cases())
            {
                var literal = tool.Quote(text);
                var parsed = new Parsed(literal);
                checks.Equal(name, "psQuote read back", new[] { text }, parsed.Literals);
                checks.Equal(name, "psQuote is one literal", new[] { "<>" }, parsed.Statements);

                CheckBox(checks, engine, name + " (message)", tool.BoxScript(text), text);
                if (Texts.FitsInAPath(text))
                {
                    // The link's literal starts and ends with the text; the working folder's
                    // ends with it.
                    // A text with a character that code page 1252 lacks is carried just the
                    // same; the shortcut object of an English-language Windows then refuses to
                    // save it.
                    var folder = @"C:\" + text;
                    var target = folder + @"\ZorvanBay.exe";
                    CheckShortcut(checks, engine, name + " (paths)",
                                  tool.ShortcutScript(text, target), text, target, folder,
                                  CodePage.Holds(1252, text));
                }
            }
            LongMessage(checks, engine, tool);
            BeyondTheCodePage(checks, engine, tool);
        }

        // Profiles whose folders hold characters beyond ASCII, on systems with the ANSI code pages
        // players have: the script that install() makes (the launcher's code over the in-memory
        // platform, with the short names of an NTFS volume) names a path as it is where the code
        // page holds it, and its short form only where the code page lacks one of its characters;
        // the shortcut object, converting through the same code page, saves it. The long paths
        // that the code page lacks characters of, as a script without short forms names them, are
        // refused.
        static void BeyondTheCodePage(Checks checks, Engine engine, ScriptsTool tool)
        {
            const string polish = "C:\\Users\\Zofia \u0141ukasiewicz";
            const string hebrew = "C:\\Users\\\u05E9\u05DC\u05D5\u05DD \U0001F600";  // and an emoji
            const string latin = "C:\\Users\\Jos\u00E9 O'Brien\u2019s";  // all in code page 1252
            // Kana and kanji, "\u30BD" among them, whose second byte in code page 932 is the
            // backslash's; and with an emoji, which code page 932 lacks.
            const string japanese = "C:\\Users\\\u30BD\u30D5\u30C8 \u6F22\u5B57";
            const string japaneseEmoji = "C:\\Users\\\u30BD\u30D5\u30C8 \U0001F600";
            // Their short forms.
            const string zofia = @"C:\Users\ZOFIAU~1";
            const string a3f0 = @"C:\Users\A3F0~1";
            const string kana = @"C:\Users\30BD~1";
            // What the install puts under them, in long and short forms.
            const string link =
                @"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Zorvan Bay.lnk";
            const string folder = @"\AppData\Local\Tarnwick Works\Zorvan Bay";
            const string target = folder + @"\ZorvanBay.exe";
            const string shortLink =
                @"\AppData\Roaming\MICROS~1\Windows\STARTM~1\Programs\Zorvan Bay.lnk";
            const string shortFolder = @"\AppData\Local\TARNWI~1\ZORVAN~1";
            const string shortTarget = shortFolder + @"\ZORVAN~1.EXE";

            // The short names an NTFS volume gives the profile's folder and those of the install.
            (string, string)[] ShortNames(string user, string userShort) => new[]
            {
                (user, userShort),
                (user + @"\AppData\Roaming\Microsoft", "MICROS~1"),
                (user + @"\AppData\Roaming\Microsoft\Windows\Start Menu", "STARTM~1"),
                (user + @"\AppData\Local\Tarnwick Works", "TARNWI~1"),
                (user + @"\AppData\Local\Tarnwick Works\Zorvan Bay", "ZORVAN~1"),
                (user + @"\AppData\Local\Tarnwick Works\Zorvan Bay\ZorvanBay.exe", "ZORVAN~1.EXE"),
            };
            (string, string)[] Both(string localUser, string localShort, string roamingUser,
                                    string roamingShort) =>
                ShortNames(localUser, localShort).Concat(ShortNames(roamingUser, roamingShort))
                    .ToArray();
            // LOCALAPPDATA under the first user folder, APPDATA under the second.
            var cases = new (string name, int codePage, string local, string roaming,
                             (string, string)[] shortNames, string link, string target,
                             string folder, bool saves)[]
            {
                ("Polish user, code page 1252", 1252, polish, polish,
                 ShortNames(polish, "ZOFIAU~1"), zofia + shortLink, zofia + shortTarget,
                 zofia + shortFolder, true),
                ("Hebrew user with an emoji, code page 1252", 1252, hebrew, hebrew,
                 ShortNames(hebrew, "A3F0~1"), a3f0 + shortLink, a3f0 + shortTarget,
                 a3f0 + shortFolder, true),
                ("Latin-1 user, code page 1252", 1252, latin, latin,
                 ShortNames(latin, "JOSOBR~1"), latin + link, latin + target, latin + folder,
                 true),
                // Polish, Czech and Hungarian Windows: a Polish name stays long there, a Hebrew
                // one (with an emoji) does not.
                ("Polish user, code page 1250", 1250, polish, polish,
                 ShortNames(polish, "ZOFIAU~1"), polish + link, polish + target, polish + folder,
                 true),
                ("Hebrew user with an emoji, code page 1250", 1250, hebrew, hebrew,
                 ShortNames(hebrew, "A3F0~1"), a3f0 + shortLink, a3f0 + shortTarget,
                 a3f0 + shortFolder, true),
                // Japanese Windows: kana and kanji stay long, an emoji does not.
                ("Japanese user, code page 932", 932, japanese, japanese,
                 ShortNames(japanese, "30BD~1"), japanese + link, japanese + target,
                 japanese + folder, true),
                ("Japanese user with an emoji, code page 932", 932, japaneseEmoji, japaneseEmoji,
                 ShortNames(japaneseEmoji, "30BD~1"), kana + shortLink, kana + shortTarget,
                 kana + shortFolder, true),
                // UTF-8 as the ANSI code page: everything stays long.
                ("Hebrew user with an emoji, code page 65001", 65001, hebrew, hebrew,
                 ShortNames(hebrew, "A3F0~1"), hebrew + link, hebrew + target, hebrew + folder,
                 true),
                // Each path on its own: only the target and its folder, or only the link, need
                // their short forms.
                ("Polish local folder, Latin-1 roaming one", 1252, polish, latin,
                 Both(polish, "ZOFIAU~1", latin, "JOSOBR~1"), latin + link, zofia + shortTarget,
                 zofia + shortFolder, true),
                ("Latin-1 local folder, Hebrew roaming one", 1252, latin, hebrew,
                 Both(latin, "JOSOBR~1", hebrew, "A3F0~1"), a3f0 + shortLink, latin + target,
                 latin + folder, true),
                // Short names turned off on the volume: the long paths stay, and no shortcut.
                ("Polish user, no short names", 1252, polish, polish, new (string, string)[0],
                 polish + link, polish + target, polish + folder, false),
            };
            foreach (var c in cases)
            {
                var script = tool.InstallScript(c.codePage, c.local + @"\AppData\Local",
                                                c.roaming + @"\AppData\Roaming", c.shortNames);
                CheckShortcut(checks, engine, c.name, script, c.link, c.target, c.folder, c.saves,
                              c.codePage);
            }
            // Long paths, as a script without short forms names them: each is refused where the
            // code page lacks a character of them, the target alone or the link alone too.
            foreach (var (codePage, local, roaming) in new[]
                     {
                         (1252, polish, polish), (1252, hebrew, hebrew), (1252, polish, latin),
                         (1252, latin, hebrew), (1250, hebrew, hebrew), (1250, latin, hebrew),
                         (932, japaneseEmoji, japaneseEmoji), (932, polish, japanese),
                     })
            {
                CheckShortcut(checks, engine,
                              $"long paths under {local} and {roaming}, code page {codePage}",
                              tool.ShortcutScript(roaming + link, local + target),
                              roaming + link, local + target, local + folder, false, codePage);
            }
        }

        // A failure message as long as the command line allows: the line splits back into the
        // four arguments, and the box shows the whole message.
        static void LongMessage(Checks checks, Engine engine, ScriptsTool tool)
        {
            const string name = "message close to the command-line limit";
            const int limit = 32766;  // CreateProcessW's, without the terminating NUL
            const string head = @"Installation failed: replace C:\Users\O'Brien\";
            // Quotes of every kind, backslashes before quotes and at the end, and a pair of
            // surrogates: each costs more than one character on the line.
            const string filler = "'\u2019\"\\\"‘ \\\\\"‚$(x)`\u201C\U0001D11E‛\\";
            string Message(int n) =>
                head + string.Concat(Enumerable.Repeat(filler, n / filler.Length + 1))
                           .Substring(0, n);

            int low = 0, high = limit;  // Message(low) fits, Message(high) doesn't
            while (high - low > 1)
            {
                int mid = (low + high) / 2;
                if (tool.Ask("boxline", Message(mid)).text != null)
                    low = mid;
                else
                    high = mid;
            }
            var message = Message(low);
            var line = tool.Ask("boxline", message).text!;
            var refused = tool.Ask("boxline", Message(high)).failure ?? "";
            checks.Equal(name, "one more character is refused", true,
                         refused.Contains("longer than 32766"));
            checks.Equal(name, "the line is within the limit and close to it", true,
                         line.Length <= limit && line.Length > limit - 16);
            var split = tool.Split(line);
            checks.Equal(name, "the arguments before the script", PowerShellArgs, split.Take(4));
            checks.Equal(name, "argument count", 5, split.Count);
            if (split.Count == 5)
                CheckBox(checks, engine, name, split[4], message);
        }

        // ---- random: psQuote of random texts ----

        static void Random(Checks checks, Engine engine, ScriptsTool tool, int seed)
        {
            const int count = 10000;
            Console.WriteLine($"seed {seed} (give another as the third argument)");
            var random = new Random(seed);
            var texts = Enumerable.Range(0, count).Select(_ => Texts.RandomText(random)).ToList();
            var literals = tool.QuoteAll(texts);

            // Each literal on its own, through the parser.
            int misread = 0;
            for (int i = 0; i < count; i++)
            {
                var parsed = new Parsed(literals[i]);
                if (parsed.Errors.Count == 0 && parsed.Statements.SequenceEqual(new[] { "<>" }) &&
                    parsed.Literals.SequenceEqual(new[] { texts[i] }))
                {
                    continue;
                }
                if (++misread <= 10)
                {
                    checks.Equal("random text " + i, "read back", new[] { texts[i] },
                                 parsed.Literals);
                }
            }
            checks.Equal("random texts", "texts misread by the parser", 0, misread);

            // All of them in one script, run: the engine gives back each text.
            var (values, error) = engine.Values("@(" + string.Join(",\n", literals) + ")");
            int differ = Enumerable.Range(0, count)
                             .Count(i => i >= values.Count || values[i] != texts[i]);
            error ??= "";
            checks.Equal("random texts", "run error", "",
                         error.Substring(0, Math.Min(500, error.Length)));
            checks.Equal("random texts", "values from the run", count, values.Count);
            checks.Equal("random texts", "values that differ from their text", 0, differ);
        }

        // ---- real: what the real executable gave PowerShell under Wine ----

        static void Real(Checks checks, Engine engine, string folder)
        {
            var install = Recorded.Read(Path.Combine(folder, "install.txt"));
            var beyond = Recorded.Read(Path.Combine(folder, "install-beyond-1252.txt"));
            var box = Recorded.Read(Path.Combine(folder, "box.txt"));
            var installs = new[]
            {
                ("install", install),
                ("install, a profile beyond code page 1252", beyond),
            };
            foreach (var (name, record) in installs.Append(("failure box", box)))
            {
                checks.Equal(name, "the arguments before the script", PowerShellArgs,
                             record.Args.Take(4));
                checks.Equal(name, "argument count", 5, record.Args.Count);
            }
            // Under Wine, whose ANSI code page is 1252, the second profile's script names short
            // forms, and the shortcut object saves both.
            foreach (var (name, record) in installs)
            {
                if (record.Args.Count == 5)
                {
                    CheckShortcut(checks, engine, name, record.Args[4], record["link"],
                                  record["target"], record["folder"]);
                }
            }
            if (box.Args.Count == 5)
            {
                // The operating system's reason follows the part the test knows: one line, and
                // on the command line as it is, with nothing in it that quoting would change.
                var head = box["head"];
                CheckBox(checks, engine, "failure box", box.Args[4], null, shown =>
                {
                    if (!shown.StartsWith(head, StringComparison.Ordinal))
                        return "does not start with " + Checks.Show(head) + ": " +
                               Checks.Show(shown);
                    var reason = shown.Substring(head.Length);
                    var changedByQuoting = "\r\n'\u2018\u2019\u201A\u201B\"\\".ToCharArray();
                    if (reason.Length == 0 || reason.IndexOfAny(changedByQuoting) >= 0)
                        return "not a plain one-line reason: " + Checks.Show(reason);
                    if (!box.CommandLine.EndsWith(reason + "','Zorvan Bay')\"",
                                                  StringComparison.Ordinal))
                    {
                        return "the reason is not the one on the command line: " +
                               Checks.Show(reason);
                    }
                    return null;
                });
            }
        }
    }

    // Checks that go on after a failure, each failure printed with its case.
    public sealed class Checks
    {
        public int Count { get; private set; }
        public int Failures { get; private set; }

        public void Equal<T>(string name, string what, T expected, T actual)
        {
            Count++;
            if (EqualityComparer<T>.Default.Equals(expected, actual))
                return;
            Fail(name, what, Show(expected?.ToString() ?? "null"),
                 Show(actual?.ToString() ?? "null"));
        }

        public void Equal(string name, string what, IEnumerable<string> expected,
                          IEnumerable<string> actual)
        {
            Count++;
            var e = expected.ToList();
            var a = actual.ToList();
            if (e.SequenceEqual(a, StringComparer.Ordinal))
                return;
            Fail(name, what, string.Join("\n      ", e.Select(Show)),
                 string.Join("\n      ", a.Select(Show)));
        }

        void Fail(string name, string what, string expected, string actual)
        {
            Failures++;
            Console.WriteLine($"FAILED {name}: {what}\n  expected:\n      {expected}\n" +
                              $"  actual:\n      {actual}");
        }

        // A text with everything but printable ASCII written as \uXXXX, and "\" as "\\".
        public static string Show(string text)
        {
            var shown = new StringBuilder();
            foreach (char c in text)
            {
                if (c == '\\')
                    shown.Append(@"\\");
                else if (c >= ' ' && c <= '~')
                    shown.Append(c);
                else
                    shown.Append($"\\u{(int)c:X4}");
            }
            return shown.ToString();
        }
    }

    // One start of the PowerShell stand-in as record_scripts_test.cpp saved it: "key<TAB>value"
    // lines, values with "%", tab, line feed and carriage return written "%25", "%09", "%0A",
    // "%0D"; "cmdline" the raw command line, "arg" each element as CommandLineToArgvW split it,
    // and the texts that were meant under their own keys.
    public sealed class Recorded
    {
        public string CommandLine = "";
        public readonly List<string> Args = new();
        readonly Dictionary<string, string> meant = new();

        public string this[string key] =>
            meant.TryGetValue(key, out var value) ? value : throw new KeyNotFoundException(key);

        public static Recorded Read(string path)
        {
            var record = new Recorded();
            foreach (var line in File.ReadAllText(path, Encoding.UTF8).Split('\n'))
            {
                var tab = line.IndexOf('\t');
                if (tab < 0)
                    continue;
                var key = line.Substring(0, tab);
                var value = Unescape(line.Substring(tab + 1));
                if (key == "cmdline")
                    record.CommandLine = value;
                else if (key == "arg")
                    record.Args.Add(value);
                else
                    record.meant[key] = value;
            }
            return record;
        }

        // Escapes stand for bytes of UTF-8, so the text is put together as bytes first.
        static string Unescape(string field)
        {
            var bytes = new List<byte>();
            var raw = Encoding.UTF8.GetBytes(field);
            for (int i = 0; i < raw.Length; i++)
            {
                if (raw[i] == '%' && i + 2 < raw.Length)
                {
                    bytes.Add(Convert.ToByte(Encoding.ASCII.GetString(raw, i + 1, 2), 16));
                    i += 2;
                }
                else
                {
                    bytes.Add(raw[i]);
                }
            }
            return Encoding.UTF8.GetString(bytes.ToArray());
        }
    }
}
