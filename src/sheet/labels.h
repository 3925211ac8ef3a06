#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Every word the workbook shows, with its English default. A request may
// replace any of them through its "labels" object (the bot sends them in the
// teacher's language); a key it leaves out keeps the default here.
namespace sheet {

// One word of the workbook: its English default until a request gives its
// own. Whether it was given matters for the blocks an older bot knows nothing
// of: they are shown only when the request sent their words.
class Word : public std::string {
 public:
  explicit Word(const char* english) : std::string(english) {}
  Word& operator=(std::string text) {
    std::string::operator=(std::move(text));
    given_ = true;
    return *this;
  }
  bool given() const { return given_; }

 private:
  bool given_ = false;
};

struct Labels {
  Word sheet{"Marks"};  // the worksheet's tab
  Word title{"Mark sheet"};
  // The title block.
  Word template_name{"Template"};
  Word class_name{"Class"};
  Word grade{"Grade"};
  Word quarter{"Quarter"};
  Word exam{"Exam"};
  Word date{"Date"};
  // The table's headings.
  Word number{"№"};
  Word name{"Name"};
  Word total{"Total"};
  Word max{"Max"};
  Word percent{"%"};
  Word mark{"Mark"};
  // In each criterion cell of an absent pupil.
  Word absent{"absent"};
  Word average{"Class average"};
  // The results analysis below the table.
  Word analysis{"Results analysis"};
  Word pupils{"Pupils in the class"};
  Word assessed{"Pupils assessed"};
  Word count{"Pupils"};  // how many got each mark
  Word share{"Share"};
  Word quality{"Quality rate"};
  Word success{"Success rate"};
  Word average_percent{"Average percentage"};
  // The levels, below the analysis: shown when the request gives "levels".
  // Low is the mark 2, medium the marks 3 and 4, high the mark 5.
  Word levels{"Levels"};
  Word low{"low"};
  Word medium{"medium"};
  Word high{"high"};
  // The analysis by criterion, below the levels: shown when the request
  // gives "criteria_analysis". The maximum and the percentage keep the
  // table's words.
  Word criteria_analysis{"Analysis by criterion"};
  Word criterion{"Criterion"};
  Word average_points{"Average points"};
  Word below_half{"Below half of the maximum"};  // how many pupils
  // The heading of the column that names, in the row of each criterion whose
  // average is below the first mark band, the class's difficulties; the
  // same word in those rows.
  Word difficulty{"Difficulty"};
  // The footer; {page} and {pages} stand for the page's number and the count.
  Word page{"Page {page} of {pages}"};
  // The headings of the teacher's notes under the analysis.
  Word difficulties{"Difficulties the pupils had"};
  Word causes{"Causes of the difficulties"};
  Word correction{"Planned correction work"};
};

// The request's name of each label of a workbook whose words are L.
template <class L>
struct LabelKeyOf {
  std::string_view key;
  Word L::* member;
};
using LabelKey = LabelKeyOf<Labels>;

inline constexpr LabelKey kLabelKeys[] = {
    {"sheet", &Labels::sheet},
    {"title", &Labels::title},
    {"template", &Labels::template_name},
    {"class", &Labels::class_name},
    {"grade", &Labels::grade},
    {"quarter", &Labels::quarter},
    {"exam", &Labels::exam},
    {"date", &Labels::date},
    {"number", &Labels::number},
    {"name", &Labels::name},
    {"total", &Labels::total},
    {"max", &Labels::max},
    {"percent", &Labels::percent},
    {"mark", &Labels::mark},
    {"absent", &Labels::absent},
    {"average", &Labels::average},
    {"analysis", &Labels::analysis},
    {"pupils", &Labels::pupils},
    {"assessed", &Labels::assessed},
    {"count", &Labels::count},
    {"share", &Labels::share},
    {"quality", &Labels::quality},
    {"success", &Labels::success},
    {"average_percent", &Labels::average_percent},
    {"levels", &Labels::levels},
    {"low", &Labels::low},
    {"medium", &Labels::medium},
    {"high", &Labels::high},
    {"criteria_analysis", &Labels::criteria_analysis},
    {"criterion", &Labels::criterion},
    {"average_points", &Labels::average_points},
    {"below_half", &Labels::below_half},
    {"difficulty", &Labels::difficulty},
    {"page", &Labels::page},
    {"difficulties", &Labels::difficulties},
    {"causes", &Labels::causes},
    {"correction", &Labels::correction},
};

// Every word of the school's summary for the deputy director, with its
// English default; the request's "labels" replace them as for the mark sheet.
// {mark}, {assessed}, {pupils}, {grade}, {page} and {pages} stand for what
// they name.
struct SummaryLabels {
  Word sheet{"Summary"};  // the worksheet's tab
  Word title{"School summary of summative assessments"};
  // The title block; grade also heads the table's column of grades.
  Word year{"School year"};
  Word quarter{"Quarter"};
  Word exam{"Exam"};
  Word grade{"Grade"};
  Word made{"Made on"};
  // The table's headings.
  Word number{"№"};
  Word teacher{"Teacher"};
  Word template_name{"Template"};
  Word class_name{"Class"};
  Word date{"Date"};
  Word pupils{"Pupils"};
  Word assessed{"Assessed"};
  Word absent{"Absent"};
  Word mark{"Mark {mark}"};  // the heading of each mark's count
  Word quality{"Quality rate"};
  Word success{"Success rate"};
  Word average_percent{"Average percentage"};
  Word low{"Low level"};
  Word medium{"Medium level"};
  Word high{"High level"};
  Word status{"Status"};
  // A row's status.
  Word complete{"complete"};
  Word unfinished{"unfinished: {assessed} of {pupils} have points"};
  // The rows that add up a grade and the school.
  Word subtotal{"Grade {grade} total"};
  Word grade_unknown{"grade unknown"};            // the grade of an assessment that kept none
  Word subtotal_unknown{"Grade unknown: total"};  // the subtotal of those
  Word total{"School total"};
  Word page{"Page {page} of {pages}"};
};

inline constexpr LabelKeyOf<SummaryLabels> kSummaryLabelKeys[] = {
    {"sheet", &SummaryLabels::sheet},
    {"title", &SummaryLabels::title},
    {"year", &SummaryLabels::year},
    {"quarter", &SummaryLabels::quarter},
    {"exam", &SummaryLabels::exam},
    {"grade", &SummaryLabels::grade},
    {"made", &SummaryLabels::made},
    {"number", &SummaryLabels::number},
    {"teacher", &SummaryLabels::teacher},
    {"template", &SummaryLabels::template_name},
    {"class", &SummaryLabels::class_name},
    {"date", &SummaryLabels::date},
    {"pupils", &SummaryLabels::pupils},
    {"assessed", &SummaryLabels::assessed},
    {"absent", &SummaryLabels::absent},
    {"mark", &SummaryLabels::mark},
    {"quality", &SummaryLabels::quality},
    {"success", &SummaryLabels::success},
    {"average_percent", &SummaryLabels::average_percent},
    {"low", &SummaryLabels::low},
    {"medium", &SummaryLabels::medium},
    {"high", &SummaryLabels::high},
    {"status", &SummaryLabels::status},
    {"complete", &SummaryLabels::complete},
    {"unfinished", &SummaryLabels::unfinished},
    {"subtotal", &SummaryLabels::subtotal},
    {"grade_unknown", &SummaryLabels::grade_unknown},
    {"subtotal_unknown", &SummaryLabels::subtotal_unknown},
    {"total", &SummaryLabels::total},
    {"page", &SummaryLabels::page},
};

// A label is a word or a few; longer ones are refused like any oversized text.
inline constexpr std::size_t kMaxLabelBytes = 200;

}  // namespace sheet
