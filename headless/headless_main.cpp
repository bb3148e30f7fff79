/*
 * Runs the program without a window: turns the command line into one scripted run and its exit
 * code. runHeadless answers a help request first, then parse sorts the arguments into what the run
 * itself needs and the rest, which go to the app configuration. With a real headband and a
 * bluezElsewhere function, the run is handed over before a host exists here. Otherwise the host is
 * created and started, an Operator is set on its engine, and either a script of steps or one of
 * the two roads drives it. Messages about failures go to standard error, while progress and
 * results go through say.
 */
#include "headless/headless_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/app_host.h"
#include "headless/file_picking.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "headset/ble_port.h"
#include "platform/base/debug_log.h"
#include "platform/engine/settings.h"
#include "platform/native/signal_library_check.h"
#include "platform/picker/scripted_file_picker.h"

namespace kzc::headless {

namespace {

// What parse makes of the command line. The defaults are those of a run with no options: no
// password from standard input and a virtual clock.
struct HeadlessArgs {
    std::string road;  // "measure", "resend" or "" (with an operator script)
    std::string operatorFile;
    // Filled in two stages: the option loop sets the email, password, record file and then, and
    // the subject comes from subjectFile once the loop is done.
    RoadOptions road_;
    std::string subjectFile;
    bool passwordStdin = false;
    // True for no --time-scale or for "max"; a number turns it off.
    bool virtualTime = true;
    std::vector<std::string> rest;  // for the app configuration
};

// Printed only after parse refuses the arguments; a configuration that fails to load gets its
// message alone.
const char* kUsage =
    "usage: kzc --headless --road measure --email E PASSWORD --subject FILE.json [--then next|show]\n"
    "       kzc --headless --road resend --email E PASSWORD --record FILE.kzi\n"
    "       kzc --headless --operator FILE.json\n"
    "PASSWORD: --password-stdin (the first line of standard input), or KZC_PASSWORD in the environment,\n"
    "         or --password P (every user of this machine can read it in the process list)\n"
    "options: --service-url URL --data-dir DIR --headset sim[,options]|bluez --time-scale N|max --config "
    "FILE\n"
    "         --log FILE --record-key KEY --login-key KEY\n"
    "kzc --help tells more.\n";

// Reads the options in one pass and checks them against each other afterwards, so their order on
// the command line does not matter. Some checks have effects: this may consume a line of standard
// input, read KZC_PASSWORD and load the subject file.
Result<HeadlessArgs> parse(const std::vector<std::string>& args) {
    HeadlessArgs h;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index on to the value, so the loop does not see that word as an
        // option. The next word is taken whatever it looks like: "--road --headless" makes the
        // road "--headless", which the check of road names refuses later.
        auto value = [&](const char* name) -> Result<std::string> {
            if (i + 1 >= args.size()) return Error{std::string(name) + " needs a value"};
            return args[++i];
        };
        // Leaves the target as it was when the value is missing. An option given twice keeps its
        // last value.
        auto take = [&](const char* name, std::string& into) -> Status {
            auto v = value(name);
            if (!v) return Error{v.error()};
            into = *v;
            return Ok{};
        };
        Status st = Ok{};
        // The choice to run headless has been made by now; the flag is dropped so that it does not
        // reach the app configuration.
        if (a == "--headless") {
            continue;
        } else if (a == "--road") {
            st = take("--road", h.road);
        } else if (a == "--operator") {
            st = take("--operator", h.operatorFile);
        } else if (a == "--email") {
            st = take("--email", h.road_.email);
        } else if (a == "--password") {
            st = take("--password", h.road_.password);
        } else if (a == "--password-stdin") {
            h.passwordStdin = true;
        } else if (a == "--subject") {
            st = take("--subject", h.subjectFile);
        } else if (a == "--record") {
            st = take("--record", h.road_.recordFile);
        } else if (a == "--then") {
            st = take("--then", h.road_.then);
        } else if (a == "--time-scale") {
            // Split between two readers: "max" is settled here and not passed on, while a number
            // is passed on for the app configuration to read. So "--time-scale 4" sets virtualTime
            // to false and adds the two words "--time-scale" and "4" to rest.
            std::string v;
            st = take("--time-scale", v);
            if (st && v == "max") {
                h.virtualTime = true;
            } else if (st) {
                h.virtualTime = false;
                h.rest.push_back("--time-scale");
                h.rest.push_back(v);
            }
        } else {
            // An app option and its value arrive here in two passes of the loop: "--data-dir /d"
            // adds both words to rest, in order.
            h.rest.push_back(a);
        }
        // Only the options that go through take can set an error; the first one ends the parse.
        if (!st) return Error{st.error()};
    }
    // An option nobody knows is named before anything that is missing.
    if (Status known = app::checkAppOptions(h.rest); !known) return Error{known.error()};
    // Having both is accepted: the road's checks below still apply, and runHeadless then runs the
    // script.
    if (h.road.empty() && h.operatorFile.empty())
        return Error{"give --road measure, --road resend or --operator FILE"};
    if (!h.road.empty() && h.road != "measure" && h.road != "resend")
        return Error{"--road is measure or resend"};
    if (h.passwordStdin) {
        // Checked before reading, so the run does not wait for input it would refuse. It also
        // means the password is empty when getline starts.
        if (!h.road_.password.empty()) return Error{"give --password-stdin or --password, not both"};
        std::getline(std::cin, h.road_.password);
        // getline removes only the line feed, so a line ended in the Windows way leaves a carriage
        // return: "abc\r" becomes "abc". Spaces are kept as part of the password.
        if (!h.road_.password.empty() && h.road_.password.back() == '\r') h.road_.password.pop_back();
        // Covers an empty line and input that ended at once, since both leave the string empty.
        if (h.road_.password.empty()) return Error{"--password-stdin: standard input held no password"};
    } else if (h.road_.password.empty()) {
        // The environment comes last: it is looked at only when neither option gave a password. An
        // unset variable gives a null pointer, which must not be assigned to a string.
        if (const char* fromEnv = std::getenv("KZC_PASSWORD")) h.road_.password = fromEnv;
    }
    // A script is let through without a password, because it may have no step that types one;
    // Operator::step reports it when such a step comes.
    if (!h.road.empty() && (h.road_.email.empty() || h.road_.password.empty())) {
        return Error{"--road needs --email and a password (--password-stdin, KZC_PASSWORD or --password)"};
    }
    // The subject is read and parsed here, so a bad file ends the run with exit code 2 before any
    // host is created.
    if (h.road == "measure") {
        if (h.subjectFile.empty()) return Error{"--road measure needs --subject FILE.json"};
        std::error_code ec;
        // The overload with an error code does not throw on a file system error; such an error
        // counts as not existing.
        if (!std::filesystem::exists(h.subjectFile, ec))
            return Error{"--subject: " + h.subjectFile + " does not exist"};
        auto text = engine::readFileWhole(h.subjectFile);
        if (!text) return Error{"--subject: " + h.subjectFile + " cannot be read"};
        auto j = json::parse(*text);
        if (!j || !j->is_object()) return Error{"--subject: " + h.subjectFile + " is not a JSON object"};
        // Copied out of the parse result, which ends with this block.
        h.road_.subject = *j;
    }
    // Only the presence of the name is checked here, not the file.
    if (h.road == "resend" && h.road_.recordFile.empty())
        return Error{"--road resend needs --record FILE.kzi"};
    // Empty means the option was not given, and stays allowed.
    if (!h.road_.then.empty() && h.road_.then != "next" && h.road_.then != "show")
        return Error{"--then is next or show"};
    return h;
}

}  // namespace

const char* const kHelpText =
    "kzc: the operator app for brain-function testing with the two-channel EEG headband.\n"
    "\n"
    "usage:\n"
    "  kzc [options]                        the window (when DISPLAY or WAYLAND_DISPLAY is set)\n"
    "  kzc --headless --road measure --email E PASSWORD --subject FILE.json [--then next|show]\n"
    "  kzc --headless --road resend --email E PASSWORD --record FILE.kzi\n"
    "  kzc --headless --operator FILE.json  a script of operator steps\n"
    "\n"
    "Headless, a scripted operator goes through the real scenes: log in, connect the headband,\n"
    "fill the subject form, measure, upload, wait for the result (measure); or open a stored record\n"
    "and send it again (resend). It prints its progress and ends with the record, the result file\n"
    "and the viewer address; exit 0 when it reached the result, 1 with the shown message when\n"
    "not, 2 for a wrong command line or configuration.\n"
    "\n"
    "options (both modes; --name=value works too):\n"
    "  --service-url URL    the analysis service's base address (a missing final \"/\" is added)\n"
    "  --record-key KEY     the 16-character key of the record files\n"
    "  --login-key KEY      the key of the saved login (16 bytes or more)\n"
    "  --config FILE        the configuration file (must exist when given)\n"
    "  --data-dir DIR       the data folder: records, results, settings, kzc.log\n"
    "                       (default $XDG_DATA_HOME/kzc, else ~/.local/share/kzc)\n"
    "  --log FILE           the debug log (default DIR/kzc.log, rotated past 4 MB to kzc.log.1)\n"
    "  --headset WHICH      the headband: bluez (default: a real one through the system's\n"
    "                       Bluetooth) or sim[,options] (the simulated one; every page says so)\n"
    "  --time-scale N|max   how fast engine time runs: N times real time; max (headless default)\n"
    "                       runs on a virtual clock as fast as it can\n"
    "  --headless           no window, even with a display\n"
    "  -h, --help           this text\n"
    "headless only:\n"
    "  --road measure|resend, --email E, --subject FILE.json (the form's answers),\n"
    "  --record FILE.kzi (for resend), --then next|show (after the end view: 下一位, or 查看结果\n"
    "  first), --operator FILE.json (steps instead of a road; a step {\"do\": \"type\", \"control\": ...,\n"
    "  \"secret\": \"password\"} types the PASSWORD, given as below)\n"
    "  PASSWORD: --password-stdin (the first line of standard input), KZC_PASSWORD in the\n"
    "  environment, or --password P (every user of this machine can read it in the process list)\n"
    "\n"
    "the simulated headband, --headset sim,item,item,... (items separated by commas):\n"
    "  name=TEXT            the advertised name (default MoraventS20-1A2B)\n"
    "  address=TEXT         the device address\n"
    "  seed=N               the random seed; the same seed gives the same run\n"
    "  loss=R               share of packets never sent (0 to 1)\n"
    "  repeat=R             share of packets sent twice with the same id\n"
    "  short=R              share of packets sent a few bytes short\n"
    "  gap=S, gaplen=N      at S seconds into the stream, N packets (26 or more, default 30) go missing\n"
    "  disconnect=S         the headband drops the connection S seconds after it was made\n"
    "  none                 no headband advertises (only decoys, if any)\n"
    "  decoys=N             N other devices advertise other names\n"
    "  adapter=off          no Bluetooth adapter at all\n"
    "  radio=off            the adapter is there but Bluetooth is turned off\n"
    "  blinks=R             the subject's blinks a second with the eyes open (0 to 3, default 0.3)\n"
    "  faults of the signal, seconds of the stream from the subscription on, each may repeat:\n"
    "  off=FROM-TO[:CH]     an electrode off (channel 1 or 2; both when no CH): a flat signal\n"
    "  move=FROM-TO         movement: large slow swings on both channels\n"
    "  muscle=FROM-TO[:CH]  muscle: broadband bursts above 20 Hz\n"
    "\n"
    "configuration files, JSON objects: /etc/kzc/kzc.json for every user, then the user's own\n"
    "($XDG_CONFIG_HOME/kzc/kzc.json, else ~/.config/kzc/kzc.json, or --config) over it:\n"
    "  serviceUrl  recordKey  loginKey  headset   strings, as the options above\n"
    "  statusStrip                                 false hides the live signal figures\n"
    "The file comes first, then the environment, then the command line; the later one wins.\n"
    "\n"
    "environment:\n"
    "  KZC_SERVICE_URL, KZC_RECORD_KEY, KZC_LOGIN_KEY   as --service-url, --record-key, --login-key\n"
    "  KZC_PASSWORD                the operator's password for a headless road\n"
    "  XDG_CONFIG_HOME, HOME       where the configuration file is looked for\n"
    "  XDG_DATA_HOME, HOME         where the default data folder is\n"
    "  DISPLAY, WAYLAND_DISPLAY    a display: without one, kzc runs headless\n";

// Looks at whole arguments in any position. The program's main asks this too, so that a help
// request prints in the terminal instead of opening the window.
bool asksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

// The order matters: help comes before parse, which would refuse a bare --help for want of a road,
// and parse comes before the handover, which needs the password already read. Exit code 2 stands
// for a bad command line, configuration, host set-up or script file, 1 for a run that could not
// start or failed on its way.
int runHeadless(const std::vector<std::string>& args, const BluezElsewhere& bluezElsewhere) {
    if (asksForHelp(args)) {
        std::fputs(kHelpText, stdout);
        return 0;
    }
    auto parsed = parse(args);
    if (!parsed) {
        std::fprintf(stderr, "kzc: %s\n%s", parsed.error().c_str(), kUsage);
        return 2;
    }
    HeadlessArgs& h = *parsed;
    // Takes only the words parse did not use itself, together with the environment.
    auto config = app::loadAppConfig(h.rest, app::processEnvironment());
    if (!config) {
        std::fprintf(stderr, "kzc: %s\n", config.error().c_str());
        return 2;
    }
    // An empty function counts as false, and then a run with the real headband goes on in this
    // process.
    if (bluezElsewhere && app::headsetChoice(*config) == app::kRealHeadset) {
        // The other program cannot read standard input again: a password read from it goes
        // along in the environment.
        std::vector<std::string> handed;
        for (const std::string& a : args) {
            if (a != "--password-stdin") handed.push_back(a);
        }
        // The final 1 overwrites a KZC_PASSWORD that is already set; otherwise the other program
        // would use the old value instead of the line just read. A password given with --password
        // needs nothing here, as it is still among the handed arguments.
        if (h.passwordStdin) ::setenv("KZC_PASSWORD", h.road_.password.c_str(), 1);
        return bluezElsewhere(handed);
    }
    // The debug log goes to its file; the terminal shows the operator's progress.
    app::HostOptions options;
    options.config = *config;
    // The folder must be settled before the log file, whose default is built from it: a data
    // folder of /data gives /data/kzc.log.
    if (!options.config.dataDir) options.config.dataDir = app::defaultDataFolder();
    if (!options.config.logFile) options.config.logFile = *options.config.dataDir + "/kzc.log";
    options.virtualTime = h.virtualTime;
    // Without a number the scale is 1.0, which is real time when the clock is not virtual.
    options.timeScale = config->timeScale.value_or(1.0);
    options.drawn = false;
    kzc::Debug::setStderr(false);

    // The options are moved away here, so the code below reads config, which was copied and not
    // moved.
    auto host = app::AppHost::create(std::move(options));
    if (!host) {
        std::fprintf(stderr, "kzc: %s\n", host.error().c_str());
        return 2;
    }
    // Without both signal libraries no measurement can run and no record can be shown: say so now
    // rather than after a login and a connection.
    if (Status libraries = native::checkSignalLibraries(); !libraries) {
        std::fprintf(stderr, "kzc: the signal libraries cannot be used: %s\n", libraries.error().c_str());
        return 1;
    }
    // Nobody may take invented EEG for a child's.
    if (app::simulatedHeadset(*config))
        say("模拟头带 · 非真实脑电 (the headband is simulated: the EEG is not real)");
    // A reference into the host, which therefore has to outlive the operator and the roads. Being
    // declared earlier in this function, it is destroyed after them.
    auto& e = (*host)->engine();
    if (!(*host)->start()) {
        // This is the configuration as loaded, without the default path filled in above, so with
        // no log file configured the message says "the log".
        std::fprintf(stderr, "kzc: the login scene could not be loaded (see %s)\n",
                     config->logFile.value_or("the log").c_str());
        return 1;
    }
    Operator op(e);
    // Without this the operator refuses a "pick_file" step.
    op.setPickFile(pickWithScriptedPicker);
    Roads roads(op);

    // The script goes first, so a road given beside it is not run.
    if (!h.operatorFile.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(h.operatorFile, ec)) {
            std::fprintf(stderr, "kzc: --operator: %s does not exist\n", h.operatorFile.c_str());
            return 2;
        }
        auto text = engine::readFileWhole(h.operatorFile);
        // A file that cannot be read and one that is not JSON end in the same message. Valid JSON
        // that is not an array passes here and is refused by Operator::run, with exit code 1
        // instead of 2.
        auto steps = text ? json::parse(*text) : std::nullopt;
        if (!steps) {
            std::fprintf(stderr, "kzc: %s is not a JSON list of steps\n", h.operatorFile.c_str());
            return 2;
        }
        // Must come before run. It may be empty, which matters only to a step that types the
        // secret.
        op.setPassword(h.road_.password);
        Status st = op.run(*steps);
        if (!st) {
            // The text already names the failing step, counted from 1, as in "step 3: no button
            // named ...".
            std::fprintf(stderr, "kzc: %s\n", st.error().c_str());
            return 1;
        }
        say("完成");
        return 0;
    }
    // parse lets only "measure" and "resend" through when there is no script, so the second branch
    // is surely "resend".
    auto result = h.road == "measure" ? roads.measure(h.road_) : roads.resend(h.road_);
    if (!result) {
        std::fprintf(stderr, "kzc: %s\n", result.error().c_str());
        return 1;
    }
    say("KZI 记录: " + result->recordPath);
    say("KZF 结果: " + result->resultPath);
    say("结果页面: " + result->viewerUrl);
    return 0;
}

}  // namespace kzc::headless
