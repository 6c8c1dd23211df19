/*
 * Turns the argument vector into an Options record plus a verdict (run, help, version or usage
 * error), and holds the help texts. One Parser walks argv once: words become the command or files,
 * while options are looked up in kOptions, applied at once and noted in given_. Checks that need
 * the whole line, such as whether an option belongs to the command, wait for finish, because
 * options may come before the command. The first error ends the walk with a message; settings
 * applied before it stay in Options, so after a usage error that record may be partly filled.
 */
#include "options.h"

#include "output_formats.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "memory_budget.h"

namespace cli {

namespace {

const char kGeneralHelp[] =
    "usage: tifsrc info [--json] [--check] [--tags] FILE...\n"
    "       tifsrc verify [--json] FILE...\n"
    "       tifsrc convert [-o NAME] [--format F] [-j N] [--memory SIZE] [-n] [--strict] FILE...\n"
    "       tifsrc COMMAND --help | tifsrc --version\n"
    "\n"
    "Reads TIFF and fax-TIFF files through the tifsrc plug-in.\n"
    "\n"
    "commands:\n"
    "  info      what each file and page holds, a line each: size, compression,\n"
    "            photometric, resolution... and whether the plug-in reads it\n"
    "  verify    decodes every page, writes nothing, names what is damaged\n"
    "  convert   writes every page as a PNG, PBM/PGM/PPM file, or into a PDF\n"
    "\n"
    "options of every command (before or after it):\n"
    "  --pages LIST     only these pages, selected directly: 1,3-5 or 2- (to the end)\n"
    "  --max-pixels N   no page of more than N pixels is decoded (default 268435456,\n"
    "                   that is 2^28; 0: no limit)\n"
    "  --byte-align     ask for 1-bit pages rounded up to whole bytes and 8 rows\n"
    "  --plugin PATH    the plug-in library; without it tifsrc looks beside itself,\n"
    "                   then in the installed library folder next to its own, then\n"
    "                   at $TIFSRC_PLUGIN\n"
    "  -q, --quiet      no progress bar or notes: errors only\n"
    "  -v, --verbose    also every file written, and a summary\n"
    "  -h, --help       this text (tifsrc COMMAND --help: the command's)\n"
    "  --version        the version\n"
    "\n"
    "A FILE of - is standard input; -- ends the options.\n"
    "Exit status: 0 every page read, every row from the data (and written);\n"
    "1 a file or page could not be read or written, or a page is damaged;\n"
    "2 usage error (nothing was written).\n";

const char kInfoHelp[] =
    "usage: tifsrc info [--json] [--check] [--tags] [--pages LIST] FILE...\n"
    "\n"
    "Prints for every file a line (its pages, TIFF or BigTIFF and byte order,\n"
    "and the kind of document the plug-in takes it for) and a line per page\n"
    "read from its directory, whether or not the plug-in reads the page: size,\n"
    "bits and samples, photometric interpretation, compression, planes,\n"
    "strips or tiles, resolution with its unit (or none), orientation, page\n"
    "name, Software and DateTime, then what the plug-in makes of it: read as\n"
    "bilevel, grey, palette or RGB, or refused and why.\n"
    "\n"
    "  --json    one JSON object per file, one a line, with the same fields\n"
    "            (docs/cli.md describes them)\n"
    "  --check   also decode every page and name the rows the data could not\n"
    "            supply (exit status 1 when some are)\n"
    "  --tags    also every entry of every page's directory with its value\n";

const char kVerifyHelp[] =
    "usage: tifsrc verify [--json] [--pages LIST] FILE...\n"
    "\n"
    "Decodes every page of every file without writing anything: one line per\n"
    "file (a file that cannot be opened included), and on standard error every\n"
    "page that is refused or damaged with the rows the data could not supply.\n"
    "Exit status 1 when any is.\n"
    "(The same as info --check, without the listing.)\n";

// The text contains %d, %03d, %s and %%, so it has to be printed as data; used as a printf format
// it would read arguments that are not there.
const char kConvertHelp[] =
    "usage: tifsrc convert [-o NAME] [--format F] [--png-level N] [--square]\n"
    "                      [-j N] [--memory SIZE] [-n] [--strict] [--pages LIST] FILE...\n"
    "\n"
    "Writes every page as a PNG (the default), as a PBM, PGM or PPM file, or\n"
    "into a PDF, rows as they come.  PNG: bilevel pages as 1-bit grey, grey\n"
    "pages as grey, palette pages with their palette, RGB as RGB, with the\n"
    "page's resolution (pHYs).  PDF: one file per input (one per page when the\n"
    "name holds %d), each page sized by its resolution, bilevel pages as CCITT\n"
    "Group 4, the others Flate-compressed.  PBM holds bilevel pages, PGM grey\n"
    "(and bilevel) ones, PPM any page; pnm picks the least of them per page.\n"
    "\n"
    "  -o NAME      output names: %d is the page number (%03d: at least three\n"
    "               digits, zero-padded), %s the input's name without its\n"
    "               extension, %% a literal '%'; any other text is taken as it\n"
    "               stands.  Without %d NAME takes one page (or, for a PDF,\n"
    "               every page of one file); with several files it needs %s.\n"
    "               Missing folders are made.  Default: <input>-%d.<format>\n"
    "               beside each input, %d zero-padded to the page count's\n"
    "               digits from 10 pages on; <input>.pdf for PDF.  -o - writes\n"
    "               one page (or one PDF) to standard output.\n"
    "  --format F   png, pdf, pbm, pgm, ppm or pnm; default: NAME's extension,\n"
    "               else png\n"
    "  --png-level N  zlib level 0-9 of PNG files (default 1 for grey and RGB\n"
    "               pages: fast, a few percent larger than 9; 6 for the others;\n"
    "               0 stores) and of PDF's Flate images (default 6)\n"
    "  --square     repeat each row round(x resolution / y resolution) times\n"
    "               (a 204 x 98 dpi fax page: twice), so that viewers that\n"
    "               ignore the resolution show the page's true aspect (PNG and\n"
    "               netpbm; a PDF page carries its aspect as it is)\n"
    "  -j N         N files at once (default: the number of cores)\n"
    "  --memory SIZE  the memory every job shares for held pages and the\n"
    "               plug-in's large blocks (default 256M; K, M, G or bytes):\n"
    "               a bottom-up page beyond it is held in a temporary file, a\n"
    "               file whose decoding would pass it waits for the others\n"
    "  -n, --no-clobber  keep existing files; by default they are replaced\n"
    "  --strict     no output for a page with rows the data could not supply\n"
    "\n"
    "Before anything is written every output name is known: two pages never\n"
    "write one file and no output replaces an input (usage error); a file named\n"
    "twice is converted once.  A page that cannot be read is named and the other\n"
    "pages and files go on; no partial file is ever left under a final name.  A\n"
    "damaged page is written as delivered, named with its rows on standard\n"
    "error, and the exit status is 1.  Nothing is printed on success unless -v.\n";

struct OptionForm {
    const char *shortName; // "" when none
    const char *longName;
    bool takesValue;
};

// A new option needs a row here, a branch in Parser::apply, a line in the help texts and, unless
// it suits all commands, an entry in commandsOf. Without the branch it would be accepted and have
// no effect.
const OptionForm kOptions[] = {
    {"h", "help", false},     {"", "version", false},   {"q", "quiet", false},     {"v", "verbose", false},
    {"", "byte-align", false}, {"", "json", false},     {"", "check", false},      {"n", "no-clobber", false},
    {"", "strict", false},    {"", "plugin", true},     {"o", "output", true},     {"j", "jobs", true},
    {"", "pages", true},      {"", "max-pixels", true},  {"", "format", true},      {"", "png-level", true},
    {"", "square", false},    {"", "tags", false},      {"", "memory", true},
};

// Which commands an option belongs to ("" for all).
std::string commandsOf(const std::string &name) {
    if (name == "json") return "info verify";
    if (name == "check" || name == "tags") return "info";
    if (name == "output" || name == "jobs" || name == "no-clobber" || name == "strict" || name == "format" ||
        name == "png-level" || name == "square" || name == "memory")
        return "convert";
    return "";
}

// Reads a whole decimal number within low..high, both included, and leaves *out untouched on
// failure. A leading sign is refused up front, so +5 fails even where 5 is allowed.
bool parseNumber(const std::string &text, long long low, long long high, long long *out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char *end = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so an old error has
    // to be cleared first.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // *end catches trailing text: 12x stops at x and is refused, as is text without digits, where
    // end stays at the start.
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    *out = n;
    return true;
}

// The text without the blanks (spaces and tabs) around it.
std::string trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    // All blanks give an empty string, which parsePages reads as an open end after a dash and as
    // an error elsewhere.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "1,3-5,7-": ranges in order; blanks around the numbers are passed over.
bool parsePages(const std::string &text, PageRanges *ranges) {
    size_t at = 0;
    // The <= lets the loop run once more after a trailing comma: for "1," the second item is empty
    // and fails, and so does an empty list. The last item sets at to size + 1, which ends the
    // loop.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        long long first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parseNumber(trimmed(item), 1, INT32_MAX, &first)) return false;
            last = first;
        } else {
            if (!parseNumber(trimmed(item.substr(0, dash)), 1, INT32_MAX, &first)) return false;
            // For 3-5 the tail is 5; for 7- it is empty and the range runs to the last page. The
            // first number is the lower bound of the second, so 5-3 fails while 5-5 passes.
            const std::string tail = trimmed(item.substr(dash + 1));
            if (tail.empty()) last = kToLastPage;
            else if (!parseNumber(tail, first, INT32_MAX, &last)) return false;
        }
        // Ranges are kept as typed, neither sorted nor merged: 3,1-3 yields (3,3) and (1,3). Typed
        // numbers are bounded by INT32_MAX, so narrowing them loses nothing.
        ranges->emplace_back(int32_t(first), int32_t(last));
        at = comma + 1;
    }
    return !ranges->empty();
}

class Parser {
public:
    // Both pointers are borrowed and must outlive the parser. Whatever *o holds beforehand stays
    // as the default of options that are not given.
    Parser(Options *o, std::string *error) : o_(o), error_(error) {}

    Parsed parse(int argc, char **argv) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // A lone - means standard input and an empty argument has no dash, so both count as
            // words; after -- everything does.
            if (onlyNames_ || arg == "-" || arg.empty() || arg[0] != '-') {
                if (!word(arg)) return Parsed::Usage;
                continue;
            }
            if (arg == "--") {
                onlyNames_ = true;
                continue;
            }
            const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
            bool usedNext = false;
            if (!option(arg, next, &usedNext)) return Parsed::Usage;
            if (usedNext) ++i;
        }
        return finish();
    }

private:
    // Returning false lets callers report and fail in one statement; finish drops that result with
    // the comma operator and returns Parsed::Usage instead.
    bool usage(const std::string &text) {
        *error_ = text;
        return false;
    }

    // The first word that is neither - nor empty is the command, even after --; later ones are
    // files. A - before the command is already a file, so "- info" works like "info -".
    bool word(const std::string &arg) {
        if (o_->command.empty() && !(arg == "-" || arg.empty())) {
            if (arg != "info" && arg != "convert" && arg != "verify" && arg != "help")
                return usage("unknown command " + arg);
            // help leaves the command empty, so the next word still becomes the command: "help
            // convert" ends as convert with help_ set and shows that command's text. After a
            // command, help is an ordinary file name.
            o_->command = arg == "help" ? "" : arg;
            help_ = help_ || arg == "help";
            return true;
        }
        o_->files.push_back(arg);
        return true;
    }

    // One option; `next` is the argument after it, which a value may take.
    bool option(const std::string &arg, const char *next, bool *usedNext) {
        const bool isLong = arg.compare(0, 2, "--") == 0;
        std::string name = isLong ? arg.substr(2) : arg.substr(1, 1);
        std::string value;
        bool hasValue = false;
        if (isLong && name.find('=') != std::string::npos) {
            // The first = splits, so --output=a=b has the value a=b. The value has to be copied
            // before resize cuts it off.
            value = name.substr(name.find('=') + 1);
            name.resize(name.find('='));
            hasValue = true;
        } else if (!isLong && arg.size() > 2) {
            // -j4 and -j=4 both give 4. One = is dropped, so a value that begins with = is written
            // -o==X.
            value = arg.substr(arg[2] == '=' ? 3 : 2);
            hasValue = true;
        }
        const OptionForm *form = nullptr;
        // Long names have to match in full; abbreviations are unknown options. A short name is one
        // character here, so rows with an empty shortName cannot match it.
        for (const OptionForm &s : kOptions)
            if (isLong ? name == s.longName : name == s.shortName) form = &s;
        if (form == nullptr || name.empty()) return usage("unknown option " + arg);
        const std::string shown = isLong ? "--" + name : "-" + name;
        // Short flags cannot be bundled: -qv is q with the attached value v and is reported as
        // unknown, whereas --quiet=v is told that it takes no value.
        if (!form->takesValue && hasValue) return hasValue && !isLong ? usage("unknown option " + arg)
                                                                      : usage(shown + " takes no value");
        // The next argument is taken whatever it looks like, which makes "-o -" work but also
        // gives "-o --json" the value --json. An attached empty value, as in --jobs=, counts as
        // given and does not reach for the next argument.
        if (form->takesValue && !hasValue) {
            if (next == nullptr) return usage(shown + " needs a value");
            value = next;
            *usedNext = true;
        }
        // The long name is noted for -j as well as --jobs, so finish needs one spelling for its
        // ownership check.
        given_.push_back(form->longName);
        return apply(form->longName, shown, value);
    }

    bool apply(const std::string &name, const std::string &shown, const std::string &value) {
        long long n = 0;
        if (name == "help") help_ = true;
        else if (name == "version") version_ = true;
        else if (name == "quiet") o_->quiet = true;
        else if (name == "verbose") o_->verbose = true;
        else if (name == "byte-align") o_->byteAlign = true;
        else if (name == "json") o_->json = true;
        else if (name == "check") o_->check = true;
        else if (name == "tags") o_->tags = true;
        else if (name == "no-clobber") o_->noClobber = true;
        else if (name == "strict") o_->strict = true;
        else if (name == "square") o_->square = true;
        else if (name == "plugin") o_->plugin = value;
        else if (name == "output") {
            if (value.empty()) return usage("the output pattern is empty");
            o_->pattern = value;
        } else if (name == "jobs") {
            if (!parseNumber(value, 1, 1024, &n)) return usage("-j needs a number from 1 to 1024");
            o_->jobs = int(n);
        } else if (name == "pages") {
            // parsePages appends, so a second --pages would otherwise add to the first instead of
            // replacing it, unlike the other options, where the last value wins.
            o_->pages.clear();
            if (!parsePages(value, &o_->pages)) return usage("--pages needs page numbers such as 1,3-5 or 2-, not " + value);
        } else if (name == "format") {
            Format format;
            if (!formatNamed(value, &format)) return usage("--format takes png, pdf, pbm, pgm, ppm or pnm, not " + value);
            o_->format = formatName(format);
        } else if (name == "png-level") {
            if (!parseNumber(value, 0, 9, &n)) return usage("--png-level needs a number from 0 to 9");
            o_->pngLevel = int(n);
        } else if (name == "memory") {
            if (!parseMemorySize(value, &o_->memoryBudget))
                return usage(shown + " needs a size in bytes, or with K, M or G (such as 256M), not " + value);
        } else if (name == "max-pixels") {
            // The lower bound of 0 keeps the conversion to unsigned from turning a negative number
            // into a huge limit.
            if (!parseNumber(value, 0, LLONG_MAX, &n)) return usage(shown + " needs a number of pixels");
            o_->maxPixels = uint64_t(n);
        }
        return true;
    }

    Parsed finish() {
        // Help and version come before the checks, so "info --help" needs no file. Help wins when
        // both are given. An unknown option or a bad value has already stopped the parse by now.
        if (help_) return Parsed::Help;
        if (version_) return Parsed::Version;
        if (o_->command.empty()) return usage("no command given"), Parsed::Usage;
        for (const std::string &name : given_) {
            const std::string owners = commandsOf(name);
            // The added spaces make the search match whole words: " info verify " contains " info
            // " but not " convert ".
            if (!owners.empty() && (" " + owners + " ").find(" " + o_->command + " ") == std::string::npos)
                return usage("--" + name + " is not an option of " + o_->command), Parsed::Usage;
        }
        if (o_->files.empty()) return usage("no file given"), Parsed::Usage;
        int standardInput = 0;
        for (const std::string &f : o_->files) standardInput += f == "-";
        if (standardInput > 1) return usage("standard input (-) can be read only once"), Parsed::Usage;
        if (o_->quiet && o_->verbose) return usage("-q and -v contradict each other"), Parsed::Usage;
        return Parsed::Run;
    }

    Options *o_;
    std::string *error_;
    std::vector<std::string> given_;
    // onlyNames_ is set by the first -- and never cleared, so a second -- counts as a word.
    bool onlyNames_ = false, help_ = false, version_ = false;
};

} // namespace

Parsed parseArguments(int argc, char **argv, Options *options, std::string *error) {
    return Parser(options, error).parse(argc, argv);
}

// Any other command, the empty one included, gets the general text. The pointers refer to static
// arrays, so nothing has to be freed.
const char *helpText(const std::string &command) {
    if (command == "info") return kInfoHelp;
    if (command == "verify") return kVerifyHelp;
    if (command == "convert") return kConvertHelp;
    return kGeneralHelp;
}

} // namespace cli
