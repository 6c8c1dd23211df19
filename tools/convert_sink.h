// Where convert puts the rows of each page: the page's own file (PNG,
// netpbm, or a PDF of one page), or the input's one PDF of all its pages.
// Every file is written under no name of its own until it is whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "commands.h"
#include "document_run.h"
#include "memory_budget.h"
#include "output_formats.h"

namespace cli {

// One input to convert and the names its pages write.
struct Job {
    Input input;
    std::string pattern;
    Format format = Format::Png;
    bool wholeDocument = false;           // one PDF of every page, named documentName
    std::string documentName;
    std::map<int32_t, std::string> names; // page -> output
};

class ConvertSink : public PageSink {
public:
    enum class Result { None, Written, Replaced, Kept, Withheld, Added };

    // Held bottom-up pages take their bytes from `budget`.
    ConvertSink(const Job &job, const Options &options, MemoryBudget::Account &budget);
    ~ConvertSink() override;

    bool begin(const PageOutcome &page, std::string *why) override;
    bool row(int32_t index, const uint8_t *bytes, std::string *why) override;
    void end(PageOutcome &page) override;

    // After the input's last page: puts the whole-document PDF in place.
    // `error` says why it could not be; Result::None when there was none.
    Result finishDocument(std::string *error);
    int documentPages() const;

    // What the last page (or finishDocument) came to, and under which name.
    Result result() const { return result_; }
    const std::string &name() const { return name_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    Result result_ = Result::None;
    std::string name_;
};

} // namespace cli
