/*
 * Runs lex_command_line over tables of literal command lines and checks either the exact list of
 * program words or the kind of refusal. One table holds lines that must be accepted, the other
 * lines that must be refused, and many rows form near pairs that differ by a quote, a space or one
 * character, so that they fix where the border lies. Two shorter tests cover what the tables leave
 * open: which refusal wins when a line gives two reasons, and the text each refusal is named by.
 * The tests share no state, and a failing row is identified by its name.
 */
#include "app/agent_window/programs/lex.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

using Programs = std::vector<std::string>;

struct ProgramsCase {
  // Shown by SCOPED_TRACE when the row fails; it plays no part in the check.
  const char* name;
  std::string line;
  // Compared as a whole list, so order and missing repeats count: "ls a; ls b | wc -l" must give
  // ls, wc and not ls, ls, wc.
  Programs programs;
};

// Accepted lines. The redirections in them are only 2>&1 and output to /dev/null, spelled with and
// without spaces, and they must leave no trace in the program list.
TEST(LexCommandLine, NamesTheProgramsOfEverySimpleCommand) {
  // The rows are C++ literals, so one level of backslashes is gone before the lexer sees them:
  // "l\\\ns" arrives as l, backslash, line feed, s, which the shell joins into ls, and "\\$5"
  // arrives as an escaped dollar.
  const ProgramsCase cases[] = {
      {"one program with arguments", "git status --short", {"git"}},
      {"and-list", "git add . && git commit -m 'x'", {"git"}},
      {"and-list of two", "make && ls", {"make", "ls"}},
      {"semicolon", "ls; pwd", {"ls", "pwd"}},
      {"pipe", "cat notes.txt | grep -i todo", {"cat", "grep"}},
      {"or-list", "test-runner || ls", {"test-runner", "ls"}},
      {"line feed", "ls\ncat a", {"ls", "cat"}},
      {"several line feeds", "ls\n\n\ncat a\n", {"ls", "cat"}},
      {"the same program twice is named once", "ls a; ls b | wc -l", {"ls", "wc"}},
      {"capitals and extension kept", "Git.EXE status", {"Git.EXE"}},
      {"error output joined", "make 2>&1", {"make"}},
      {"error output joined before a pipe", "make 2>&1|tail -n 5", {"make", "tail"}},
      {"output to /dev/null", "ls >/dev/null", {"ls"}},
      {"output to /dev/null after a space", "ls > /dev/null", {"ls"}},
      {"output to /dev/null after a tab", "ls 1>\t/dev/null", {"ls"}},
      {"error output to /dev/null", "ls 2>/dev/null", {"ls"}},
      {"both forms", "ls >/dev/null 2>&1", {"ls"}},
      {"both forms glued", "ls 2>&1>/dev/null;pwd", {"ls", "pwd"}},
      {"dollar in single quotes", "grep '$HOME' notes", {"grep"}},
      {"escaped dollar in double quotes", "echo \"costs \\$5\"", {"echo"}},
      {"quoted program word", "'ls' -l", {"ls"}},
      {"glob and tilde and path in arguments", "ls ~/src/*.cpp a=b", {"ls"}},
      {"trailing semicolon", "ls;", {"ls"}},
      {"trailing pipe", "ls |", {"ls"}},
      {"line continuation", "ls \\\n -la", {"ls"}},
      {"line continuation inside the program word", "l\\\ns", {"ls"}},
      {"no-break space separates words", "ls\u00A0-la", {"ls"}},
      {"ideographic space separates words", "ls\u3000-la;pwd", {"ls", "pwd"}},
      {"hash inside a word", "git log a#b", {"git"}},
      {"hash after an empty quoted string", "echo \"\"#x", {"echo"}},
      {"escaped argument", "grep \\; notes", {"grep"}},
      {"accepted builtins",
       "cd src && pwd && echo hi && true && false",
       {"cd", "pwd", "echo", "true", "false"}},
      {"a letter after a wrapper name is another program",
       "nodejs-tool && shasum a",
       {"nodejs-tool", "shasum"}},
      {"extension before another one stays", "x.bat.exe", {"x.bat.exe"}},
      {"digits and plus", "g++ -c a.cpp", {"g++"}},
  };
  for (const auto& c : cases) {
    // Holds for this pass of the loop only, so a failure carries the name of its own row.
    SCOPED_TRACE(c.name);
    const LexedCommand lexed = lex_command_line(c.line);
    // The message is evaluated only when the check fails, which is when the variant holds a
    // refusal, so the std::get in it cannot throw. A failure leaves the whole test, and later rows
    // are not run.
    ASSERT_TRUE(std::holds_alternative<Programs>(lexed))
        << json_name(std::get<ConsentRefusal>(lexed));
    // An EXPECT, so a wrong list is reported and the remaining rows still run.
    EXPECT_EQ(std::get<Programs>(lexed), c.programs);
  }
}

struct RefusalCase {
  const char* name;
  std::string line;
  // The single reason expected; where a line could be refused on several grounds, this is the one
  // that must come out.
  ConsentRefusal refusal;
};

// Refused lines, grouped by reason. Several mirror an accepted row above: 2>&1 passes, but with
// the 2 quoted, escaped or glued to a word it is an ordinary argument, and the line is refused as
// a redirect.
TEST(LexCommandLine, RefusesWhatCannotBeJudgedFromTheText) {
  using R = ConsentRefusal;
  // A hex escape in a literal takes every hex digit that follows. "l\x01s" works because s is not
  // one; with a letter from a to f in its place, that letter would become part of the escape.
  const RefusalCase cases[] = {
      // redirections other than the two harmless ones
      {"output to a file", "ls > out.txt", R::Redirect},
      {"appending", "ls >> out.txt", R::Redirect},
      {"appending to /dev/null", "ls >>/dev/null", R::Redirect},
      {"input from a file", "wc -l < notes", R::Redirect},
      {"pipe with error output", "make |& tail", R::Redirect},
      {"both outputs to a file", "make &> log", R::Redirect},
      {"digit glued to a word", "ls a2>&1", R::Redirect},
      {"quoted 2", "ls \"2\">&1", R::Redirect},
      {"escaped 2", "ls \\2>&1", R::Redirect},
      {"another digit", "ls 1>&2", R::Redirect},
      {"output to a path under /dev/null", "ls >/dev/null/x", R::Redirect},
      {"error output to a file", "ls 2>err", R::Redirect},
      // expansion, substitution and background runs
      {"variable", "echo $HOME", R::Substitution},
      {"variable in double quotes", "echo \"$HOME\"", R::Substitution},
      {"backquote", "echo `date`", R::Substitution},
      {"backquote in double quotes", "echo \"`date`\"", R::Substitution},
      {"subshell", "(ls)", R::Substitution},
      {"closing parenthesis", "ls )", R::Substitution},
      {"input process substitution", "diff <(ls a) b", R::Substitution},
      {"output process substitution", "tee >(wc)", R::Substitution},
      {"background", "sleep 5 &", R::Substitution},
      {"background between", "a & b", R::Substitution},
      // program words that name paths
      {"relative path", "./build.sh", R::Path},
      {"absolute path", "/usr/bin/ls", R::Path},
      {"backslash path", "bin\\tool", R::Path},
      {"drive letter", "C:tool", R::Path},
      {"escape in the program word", "\\ls", R::Path},
      {"a backslash alone", "\\", R::Path},
      // programs that run other programs
      {"python with a version", "python3.11 -c 'print(1)'", R::Wrapper},
      {"powershell with an extension in capitals", "POWERSHELL.EXE -c x", R::Wrapper},
      {"sudo", "sudo rm -rf /tmp/x", R::Wrapper},
      {"env", "env ls", R::Wrapper},
      {"node with a hyphenated suffix", "node-dev app", R::Wrapper},
      {"dot", ". ./env.sh", R::Wrapper},
      {"time", "time make", R::Wrapper},
      {"wrapper after an allowed program", "ls && bash -c x", R::Wrapper},
      {"exec", "exec ls", R::Wrapper},
      {"extensions taken off repeatedly", "sh.exe.exe", R::Wrapper},
      {"outer extension first", "sh.exe.bat", R::Wrapper},
      // everything else that cannot be judged
      {"assignment before the program", "FOO=1 make", R::Unclear},
      {"glob in the program word", "l* -la", R::Unclear},
      {"brace in the program word", "{ ls; }", R::Unclear},
      {"kill", "kill 1", R::Unclear},
      {"which", "which ls", R::Unclear},
      {"comment", "# ls", R::Unclear},
      {"comment after a command", "ls # rm", R::Unclear},
      {"unterminated single quote", "echo 'abc", R::Unclear},
      {"unterminated double quote", "echo \"abc", R::Unclear},
      {"backslash ending double quotes", "echo \"abc\\", R::Unclear},
      {"backslash ending the text after the program", "ls \\", R::Unclear},
      {"leading semicolon", "; ls", R::Unclear},
      {"two pipes apart", "ls | | wc", R::Unclear},
      {"two semicolons", "ls;; pwd", R::Unclear},
      {"empty program word", "'' ls", R::Unclear},
      {"program ending in a dot", "make.", R::Unclear},
      {"tilde in the program word", "~tool", R::Unclear},
      {"program word beginning with =", "=ls", R::Unclear},
      {"control character", "l\x01s", R::Unclear},
      {"C1 control character", "x\u009Fy", R::Unclear},
      {"non-ASCII program", "l\u00E9s", R::Unclear},
      {"reserved word", "if true; then ls; fi", R::Unclear},
      {"fish keyword", "not ls", R::Unclear},
      {"empty", "", R::Unclear},
      {"blank", "  \t\n ", R::Unclear},
      {"only a dropped redirection", ">/dev/null", R::Unclear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LexedCommand lexed = lex_command_line(c.line);
    ASSERT_TRUE(std::holds_alternative<ConsentRefusal>(lexed));
    // Compares names rather than enum values so that a failure prints readable text. This tells
    // the refusals apart only while their names differ, which the last test establishes.
    EXPECT_EQ(json_name(std::get<ConsentRefusal>(lexed)), json_name(c.refusal));
  }
}

// Each line here has two reasons to be refused, so the result shows which one is met first. If a
// line were accepted instead, std::get would throw std::bad_variant_access and the test would
// fail.
TEST(LexCommandLine, TheFirstRefusalEndsTheWork) {
  // An unterminated quote later on is never reached.
  EXPECT_EQ(std::get<ConsentRefusal>(lex_command_line("ls > f; echo 'x")),
            ConsentRefusal::Redirect);
  // Splitting ends before judging: a wrapper before a substitution still refuses as substitution.
  EXPECT_EQ(std::get<ConsentRefusal>(lex_command_line("sudo ls; echo $x")),
            ConsentRefusal::Substitution);
}

// Spells the names out as literals. The refusal table calls json_name on both sides, so a changed
// name would pass there unnoticed.
TEST(LexCommandLine, RefusalsHaveTheirNames) {
  EXPECT_EQ(json_name(ConsentRefusal::Substitution), "substitution");
  EXPECT_EQ(json_name(ConsentRefusal::Redirect), "redirect");
  EXPECT_EQ(json_name(ConsentRefusal::Path), "path");
  EXPECT_EQ(json_name(ConsentRefusal::Wrapper), "wrapper");
  EXPECT_EQ(json_name(ConsentRefusal::Unclear), "unclear");
}

} // namespace
} // namespace vorma::app::agent_window
