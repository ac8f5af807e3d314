// How a Windows program such as powershell.exe splits its command line into arguments: the rules
// of CommandLineToArgvW, written from its documentation and from how Windows and Wine behave.
namespace PowerShellEngineTests
{
    public static class CommandLine
    {
        public static List<string> Split(string line)
        {
            var args = new List<string>();
            if (line.Length == 0)
                return args;
            int i = 0;
            // The program name: to the closing quote when it starts with one, else to a blank.
            // Backslashes mean nothing in it.
            var program = new System.Text.StringBuilder();
            if (line[0] == '"')
            {
                for (i = 1; i < line.Length && line[i] != '"'; i++)
                    program.Append(line[i]);
                if (i < line.Length)
                    i++;
            }
            else
            {
                for (; i < line.Length && line[i] != ' ' && line[i] != '\t'; i++)
                    program.Append(line[i]);
            }
            args.Add(program.ToString());

            while (true)
            {
                while (i < line.Length && (line[i] == ' ' || line[i] == '\t'))
                    i++;
                if (i >= line.Length)
                    return args;
                var arg = new System.Text.StringBuilder();
                // quotes: 0 outside a quoted part, 1 inside; in a run of quotes every third is
                // a literal one, and after a run that leaves the count at 2 the part has ended.
                int quotes = 0;
                while (i < line.Length && (quotes != 0 || (line[i] != ' ' && line[i] != '\t')))
                {
                    if (line[i] == '\\')
                    {
                        int run = 0;
                        while (i < line.Length && line[i] == '\\')
                        {
                            run++;
                            i++;
                        }
                        if (i < line.Length && line[i] == '"')
                        {
                            // 2n backslashes and a quote: n backslashes, and the quote counts;
                            // 2n+1: n backslashes and a literal quote.
                            arg.Append('\\', run / 2);
                            if (run % 2 == 1)
                            {
                                arg.Append('"');
                                i++;
                                quotes = QuoteRun(line, ref i, arg, quotes, counted: false);
                            }
                        }
                        else
                        {
                            arg.Append('\\', run);
                        }
                        continue;
                    }
                    if (line[i] == '"')
                    {
                        i++;
                        quotes = QuoteRun(line, ref i, arg, quotes, counted: true);
                        continue;
                    }
                    arg.Append(line[i]);
                    i++;
                }
                args.Add(arg.ToString());
            }
        }

        // Reads the quotes that follow one just read (itself counted or not) and gives the new
        // quote state.
        static int QuoteRun(string line, ref int i, System.Text.StringBuilder arg, int quotes,
                            bool counted)
        {
            if (counted)
                quotes++;
            while (i < line.Length && line[i] == '"')
            {
                if (++quotes == 3)
                {
                    arg.Append('"');
                    quotes = 0;
                }
                i++;
            }
            return quotes == 2 ? 0 : quotes;
        }
    }
}
