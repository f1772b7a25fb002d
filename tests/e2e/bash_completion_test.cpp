// The bash completion of the programs: sourced into a plain bash, each case types a line and
// reads back what completing its last word offers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kvr7c_process.h"

namespace kvr7::e2e {
namespace {

const std::string kCompletion = kSourceDir + "/completions/kvr7c.bash";

// What completing the end of line offers, each candidate in brackets; the adapters are looked for
// under adapters (a directory of the test) instead of /dev.
std::string offered(const std::string& line, const std::string& function,
                    const std::string& adapters, const std::string& setup) {
  const std::string script =
      "source '" + kCompletion + "'\n_kvr7_port_globs=('" + adapters + "'/*)\n" + setup +
      "\n"
      "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
      "COMP_WORDS[0]='" +
      kKvr7c + "'; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" + function +
      "\nprintf '[%s]' \"${COMPREPLY[@]}\"\n";
  const std::string command = "bash -c '" +
                              [&] {
                                std::string quoted;
                                for (const char c : script)
                                  quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                                return quoted;
                              }() +
                              "' completion '" + line + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(BashCompletion, OffersOptionsWiringsAndPartNames) {
  TempDirectory adapters("kvr7_adapters");
  ASSERT_FALSE(adapters.path.empty());
  const std::string adapter = (adapters.path / "usb-FTDI_FT232R-if00-port0").string();
  std::ofstream(adapter).put('\n');
  const struct {
    std::string line, function, expected;
    std::string setup = "";
  } cases[] = {
      {"kvr7c --po", "_kvr7c", "[--port=]"},
      {"kvr7c --de", "_kvr7c", "[--devices]"},
      {"kvr7 --de", "_kvr7", "[]"},
      {"kvr7c --port ", "_kvr7c", "[" + adapter + "][sim][tcp://][rfc2217://][fault:]"},
      {"kvr7 --port r", "_kvr7", "[rfc2217://]"},
      // A path being typed is completed from the files as well, the adapters not twice.
      {"kvr7c --port " + adapters.path.string().substr(0, adapters.path.string().size() - 2),
       "_kvr7c", "[" + adapter + "][" + adapters.path.string() + "/]"},
      {"kvr7c --port " + adapters.path.string() + "/", "_kvr7c", "[" + adapter + "]"},
      // bash keeps "--port=" (and "tcp:") as words of their own: only the rest is offered.
      {"kvr7c --port=s", "_kvr7c", "[sim]"},
      {"kvr7c --port=tcp:", "_kvr7c", "[//]"},
      {"kvr7c --devices 27C25", "_kvr7c", "[27C256]"},
      {"kvr7c --devices=29F0", "_kvr7c", "[29F002][29F010][29F040]"},
      {"kvr7sim --p", "_kvr7sim", "[--pty]"},
      // Where = and : do not break words, the whole word is offered.
      {"kvr7c --port=s", "_kvr7c", "[--port=sim]", "COMP_WORDBREAKS=' '"},
      {"kvr7c @" + adapters.path.string().substr(0, adapters.path.string().size() - 2), "_kvr7c",
       "[@" + adapters.path.string() + "/]", "cd /"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offered(c.line, c.function, adapters.path.string(), c.setup), c.expected) << c.line;
  }
}

}  // namespace
}  // namespace kvr7::e2e
