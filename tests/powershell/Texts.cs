// The texts that go into the scripts: paths and failure messages with everything a PowerShell
// literal must carry unchanged.
namespace PowerShellEngineTests
{
    public static class Texts
    {
        // The apostrophe and the four typographic single quotes, all read as a single quote.
        static readonly (string name, string mark)[] SingleQuotes =
        {
            ("apostrophe", "'"),
            ("U+2018", "\u2018"),
            ("U+2019", "\u2019"),
            ("U+201A", "\u201A"),
            ("U+201B", "\u201B"),
        };

        public static IEnumerable<(string name, string text)> Cases()
        {
            foreach (var (name, q) in SingleQuotes)
            {
                yield return (name + " alone", q);
                yield return (name + " doubled", q + q);
                yield return (name + " tripled", q + q + q);
                yield return (name + " first", q + "Brien");
                yield return (name + " last", "O" + q);
                yield return (name + " at both ends", q + "Zorvan Bay" + q);
                yield return (name + " then another quote", q + "\u2019'\u2018");
            }
            var cases = new (string, string)[]
            {
                ("empty", ""),
                ("a user name", "Users\\O'Brien\u2019s \u2018Zorvan\u2019 \u201Ax\u201B"),
                ("double quote", "\""),
                ("double quotes around", "say \"hi\""),
                ("doubled double quote", "\"\""),
                ("typographic double quotes", "\u201Cx\u201D \u201Ey\u201C"),
                ("typographic double quote alone", "\u201D"),
                ("typographic double quote and apostrophe", "\u201C'\u201D"),
                ("subexpression", "$(Get-Date)"),
                ("subexpression that throws", "$(throw 'ran')"),
                ("environment variable", "$env:PATH"),
                ("braced variable", "${x}"),
                ("variable", "$sc"),
                ("array subexpression", "@(1,2)"),
                ("here-string opener", "@'\n"),
                ("backtick before the apostrophe", "`'"),
                ("backtick before U+2019", "`\u2019"),
                ("backtick before a double quote", "`\""),
                ("backtick last", "x`"),
                ("backtick alone", "`"),
                ("statement separator", "a'; Remove-Item C:\\; '"),
                ("semicolon", ";"),
                ("comment", "# not a comment"),
                ("block comment opener", "<#"),
                ("block comment closer", "#>"),
                ("block comment", "<# x #>"),
                ("pipe", "a|b"),
                ("carriage return", "\r"),
                ("line feed", "\n"),
                ("tab", "\t"),
                ("line break inside", "Zorvan\r\nBay"),
                ("line break and quote", "x'\n'y"),
                ("outside the BMP", "\U0001D11E \U0001F600"),
                ("outside the BMP next to a quote", "'\U0001F600'"),
                ("combining mark", "e\u0301"),
                ("combining mark on an apostrophe", "'\u0301"),
                ("right to left", "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"),
                ("right-to-left override", "\u202Eexe.'txt"),
                ("right-to-left mark and quote", "\u200F'\u200F"),
                ("backslashes", "C:\\Users\\"),
                ("backslash before a double quote", "\\\""),
                ("lone surrogate", "\uD800x"),
                ("no-break space", "\u00A0'\u00A0"),
            };
            foreach (var c in cases)
                yield return c;
        }

        // A text that can stand in a path element without the launcher's path cleaning changing
        // it: not empty, no separator, not "." or "..".
        public static bool FitsInAPath(string text) =>
            text.Length > 0 && text.IndexOfAny(new[] { '\\', '/' }) < 0 && text != "." &&
            text != "..";

        // The characters the random texts are made of; a pair of surrogates counts as one.
        static readonly string[] Alphabet =
        {
            "'", "\u2018", "\u2019", "\u201A", "\u201B", "\"", "\u201C", "\u201D", "\u201E",
            "$", "(", ")", "{", "}", "@", "`", ";", "#", "<", ">", "|", "&", "\\", " ",
            "\r", "\n", "\t", "a", "Z", "0", "e\u0301", "\u0301", "\u05E9", "\u0627", "\u200F",
            "\u202E", "\U0001D11E", "\U0001F600", "env:", "PATH", "x",
        };

        public static string RandomText(Random random)
        {
            var length = random.Next(0, 25);
            var text = new System.Text.StringBuilder();
            for (int i = 0; i < length; i++)
                text.Append(Alphabet[random.Next(Alphabet.Length)]);
            return text.ToString();
        }
    }
}
