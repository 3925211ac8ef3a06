/*
 * Turns the command line into an Options value and holds the help text. ParseOptions() starts from
 * the defaults in Options and overwrites a field for each argument it accepts; the first argument
 * at fault ends the parse, so the caller gets either a full set of options or one error.
 * RunTerminalChat prints that error, or kUsage when help was asked for. The help text is also
 * searched at run time, when Session::Execute cuts the chat section out of it.
 */
#include "local_chat/options.h"

#include "common/text.h"

namespace local_chat {

// The defaults quoted here repeat the initialisers in Options, so a change has to be made in both
// places. The headings "In the chat:" and "Script mode:" must stay, in this order:
// Session::Execute looks them up and prints what lies between them for :help.
const char kUsage[] =
    R"(Usage: local-chat [options]

A stand-in for the Telegram app: serves the Telegram Bot API on a loopback port
for one bot, and is the chat window of one person talking to that bot. Point
the bot at it with TELEGRAM_API_URL=http://127.0.0.1:PORT and the same token
in TELEGRAM_BOT_API.

Options:
  --port N          port to serve on (default: any free port; printed at start)
  --port-file FILE  write the port to FILE once the server listens
  --token T         the bot token to accept (default 123456789:LOCAL-chat-token)
  --received DIR    folder for documents the bot sends (default ./received)
  --user-id N       the person's Telegram user id (default 1000001)
  --name NAME       the person's first name (default Teacher)
  --language CODE   the language of the person's Telegram app, such as ru or
                    kk-KZ (default en)
  --script FILE     read the person's lines from FILE instead of the terminal
                    and print the whole conversation ("-" reads standard input)
  --timeout S       script mode: seconds to wait for the bot after each line
                    (default 60)
  --version         print the version
  --help            this text

In the chat:
  Each message from the bot is printed as it arrives, with its inline buttons
  numbered [1], [2], ... and its reply-keyboard buttons listed as (1), (2), ...
  A deleted message is marked as deleted; a document the bot sends is saved
  into the received folder and its path printed.

  Type a line and press Enter to send it as a text message. A line ending in
  "\" continues on the next line, and lines pasted at once travel as one
  message, so a multi-line answer (one number per line) can be typed or pasted.
  A text longer than one message holds (4096 UTF-16 code units) goes as
  several, each cut at its last line break, as the Telegram app sends it.

  Commands (anything else is sent as text):
    :N           press inline button N of the latest message that has buttons
    :M.N         press inline button N of message M (the number after "#")
    :k N         press reply-keyboard button N (a contact button shares your
                 phone number)
    :contact     share your own phone contact
    :contact other   share somebody else's contact
    :photo       send a photo without text
    :file PATH   send the file at PATH as a document (a class list as .xlsx,
                 .csv or .txt, up to 1 MB, on the prompt for pupils' names)
    :say TEXT    send TEXT as it is, even if it looks like a command
    :help, help  this list
    :quit, quit  leave (so does Ctrl-D or Ctrl-C)

Script mode:
  Every line of the file is one typed line, with the same commands and "\"
  continuations. After each line local-chat waits until the bot has handled
  it: it presses an invisible button whose data matches nothing and waits for
  the bot to answer that press. Telegram bots answer every press they
  receive, in order, so by then all the replies to the line have arrived. A
  document comes after them: when the bot announced one (the app's "sending a
  file" status, or "typing" while it reads a file sent with :file),
  local-chat waits for it too, five seconds at most, and for what follows it.
  Lines starting with "#" are comments. The exit status is 1 when the bot
  does not answer in time.
)";

// Walks the arguments once, left to right. An option given twice keeps its last value, so "--port
// 1 --port 2" serves on port 2.
common::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  // Gives every parse error the same ending, which points the user to --help.
  auto bad = [](const std::string& text) {
    return common::Fail(common::ErrorKind::kInvalid, text + "; see --help");
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Parsing goes on after --help and --version, so a wrong argument later on the line is still
    // reported as an error and the help is not shown.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    // Each name here needs a branch in the chain below. A name listed without a branch would
    // swallow its value and change nothing; a branch without an entry here would never be reached,
    // because the argument is refused as unknown first.
    static const char* const kWithValue[] = {"--port",     "--port-file", "--token",
                                             "--received", "--user-id",   "--name",
                                             "--script",   "--timeout",   "--language"};
    bool known = false;
    for (const char* name : kWithValue) known = known || arg == name;
    if (!known) return bad("unknown argument \"" + arg + "\"");
    // Checked before the index moves on, so an option at the end of the line gives an error
    // instead of a read past the vector.
    if (i + 1 >= args.size()) return bad(arg + " needs a value");
    // The next argument is taken as the value whatever it looks like: "--name --help" sets the
    // name to "--help". The increment also keeps the loop from reading the value as an option.
    const std::string& value = args[++i];
    if (arg == "--port") {
      auto port = common::ParseInt64(value);
      // 0 is allowed and means any free port; 65535 is the highest TCP port.
      if (!port || *port < 0 || *port > 65535) return bad("--port takes a number 0-65535");
      options.port = static_cast<int>(*port);
    } else if (arg == "--port-file") {
      options.port_file = value;
    } else if (arg == "--token") {
      // The Bot API carries the token inside the URL path, where a "/" would end that path segment
      // early.
      if (value.empty() || value.find('/') != std::string::npos) {
        return bad("--token takes a token without \"/\"");
      }
      options.token = value;
    } else if (arg == "--received") {
      options.received_dir = value;
    } else if (arg == "--user-id") {
      auto id = common::ParseInt64(value);
      // Telegram gives people positive ids; negative ones belong to groups and channels.
      if (!id || *id <= 0) return bad("--user-id takes a positive number");
      options.user_id = *id;
    } else if (arg == "--name") {
      options.first_name = value;
    } else if (arg == "--language") {
      // An IETF language tag, as Telegram passes it on: letters and "-".
      bool tag = !value.empty() && value.size() <= 35 &&
                 value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                     std::string::npos;
      // Only the characters and a length of 1 to 35 are checked, not whether such a language
      // exists.
      if (!tag) return bad("--language takes a language code such as ru or kk-KZ");
      options.language_code = value;
    } else if (arg == "--script") {
      options.script = value;
    } else if (arg == "--timeout") {
      auto seconds = common::ParseInt64(value);
      // Zero is refused here, unlike for --port, as it would leave the bot no time to answer.
      if (!seconds || *seconds <= 0) return bad("--timeout takes a positive number of seconds");
      options.reply_timeout = std::chrono::seconds(*seconds);
    }
  }
  return options;
}

}  // namespace local_chat
