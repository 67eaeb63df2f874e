// ctlio: inspect and drive a controller from the shell. Runs on a real
// controller, or on a PC under ctlio-sim.
//
// Exit status: 0 success, 1 failure (the board, module or line could not do
// it), 2 usage (the command line is wrong on every board).
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// The man page: the same help texts as --help, one section per command.
void print_man(CLI::App& app) {
  // Makes help text safe as roff input. A line starting with a dot or an apostrophe would be read
  // as a request and vanish from the page, so it gets a zero-width \& in front: ".5 V" becomes
  // "\&.5 V". Backslashes become \e, which prints one.
  auto roff = [](std::string s) {
    std::string r;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && (line[0] == '.' || line[0] == '\'')) r += "\\&";
      for (char c : line) r += c == '\\' ? std::string("\\e") : std::string(1, c);
      r += '\n';
    }
    return r;
  };
  std::cout << ".TH CTLIO 1 \"\" \"ctlio " CTLIO_TOOL_VERSION "\" \"User Commands\"\n"
            << ".SH NAME\nctlio \\- inspect and drive the controller\n"
            << ".SH SYNOPSIS\n.B ctlio\nCOMMAND [OPTIONS] [ARGS]\n.br\n.B ctlio\n\\-\\-version | \\-\\-help\n"
            << ".SH DESCRIPTION\nctlio runs on a controller, or on a PC under\n.BR ctlio-sim (1).\n"
            << "Results alone go to standard output; messages, and the lines the library prints, go to "
               "standard error.\n"
            << ".SH EXIT STATUS\n0 success; 1 failure (the board, module or line could not do it); "
               "2 usage error (the command line is wrong on every board).\n"
            << ".SH COMMANDS\n";
  // The empty filter makes CLI11 return every defined command; the call without an argument in
  // main returns just those found on the command line.
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == "help") continue;
    // .nf and .fi switch line filling off and on, so the aligned columns of the help text survive.
    std::cout << ".SS " << sub->get_name() << "\n.nf\n" << roff(sub->help("ctlio")) << ".fi\n";
  }
  std::cout << ".SH SEE ALSO\n.BR ctlio-sim (1)\n";
}

// Bash completion: the commands, then each command's options.
void print_completion(CLI::App& app) {
  std::string names;
  std::ostringstream cases;
  for (CLI::App* sub : app.get_subcommands({})) {
    names += sub->get_name() + " ";
    std::string opts = "--help ";
    for (const CLI::Option* o : sub->get_options()) {
      for (const auto& l : o->get_lnames()) opts += "--" + l + " ";
      for (const auto& s : o->get_snames()) opts += "-" + s + " ";
    }
    // Nested subcommands are offered among the options, because the script chooses its word list
    // by the first word alone.
    for (CLI::App* subsub : sub->get_subcommands({})) opts += subsub->get_name() + " ";
    cases << "    " << sub->get_name() << ") words=\"" << opts << "\" ;;\n";
  }
  // Word 1 completes to a command name; later words use the case entry for COMP_WORDS[1], so an
  // option typed before the command leads to the empty list.
  std::cout << "# bash completion for ctlio\n_ctlio() {\n  local cur=${COMP_WORDS[COMP_CWORD]} words\n"
            << "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n    words=\"" << names << "--help --version\"\n"
            << "  else\n    case ${COMP_WORDS[1]} in\n" << cases.str() << "    *) words=\"\" ;;\n    esac\n  fi\n"
            << "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n}\ncomplete -F _ctlio ctlio\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ctlio: inspect and drive the controller", "ctlio"};
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("ctlio: ") + e.what() + " (see ctlio --help)\n";
  });
  app.footer("Exit status: 0 success, 1 failure, 2 usage error. `ctlio COMMAND --help` shows a command's options.");
  bool version = false, man = false, completion = false;
  app.add_flag("--version", version, "Print the tool's and the library's versions and exit");
  app.add_flag("--man", man, "Print the man page")->group("");
  app.add_flag("--bash-completion", completion, "Print the bash completion script")->group("");
  CommandActions actions;
  add_slot_commands(app, actions);
  add_memory_commands(app, actions);
  add_system_commands(app, actions);
  add_serial_commands(app, actions);
  add_remote_commands(app, actions);
  add_modbus_commands(app, actions);
  add_module_commands(app, actions);
  add_analog_output_commands(app, actions);
  add_analog_commands(app, actions);
  add_can_commands(app, actions);
  add_hart_commands(app, actions);
  add_vexbus_commands(app, actions);
  add_stepper_commands(app, actions);
  add_di_interrupt_commands(app, actions);
  add_multifunction_commands(app, actions);
  add_analog_output_fram_commands(app, actions);
  add_motion_commands(app, actions);
  add_fifo_ai_commands(app, actions);
  auto* help = app.add_subcommand("help", "Show the help of ctlio or of one command");
  static std::string help_topic;
  help->add_option("COMMAND", help_topic, "A command");

  // The command is the first word that is not an option.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    bool known = false;
    for (CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == argv[i]) known = true;
    if (!known) {
      std::cerr << "ctlio: unknown command '" << argv[i] << "' (see ctlio --help)\n";
      return kUsage;
    }
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e, std::cout, std::cerr);
    return rc == 0 ? kOk : kUsage;
  }
  if (man) return print_man(app), kOk;
  if (completion) return print_completion(app), kOk;
  if (help->parsed()) {
    if (help_topic.empty()) {
      std::cout << app.get_formatter()->make_help(&app, "ctlio", CLI::AppFormatMode::Normal);
      return kOk;
    }
    for (CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == help_topic) {
        std::cout << sub->help("ctlio");
        return kOk;
      }
    std::cerr << "ctlio: unknown command '" << help_topic << "' (see ctlio --help)\n";
    return kUsage;
  }
  divert_library_output();
  if (version) {
    outf("ctlio %s\nlibrary %s\n", CTLIO_TOOL_VERSION, GetSDKversion());
    return kOk;
  }
  if (app.get_subcommands().empty()) {
    std::cerr << "ctlio: a command is required (see ctlio --help)\n";
    return kUsage;
  }
  for (auto& run : actions)
    if (int rc = run(); rc >= 0) return rc;
  return kUsage;
}
