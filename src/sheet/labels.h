#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every word the workbook shows, with its English default. A request may
// replace any of them through its "labels" object (the bot sends them in the
// teacher's language); a key it leaves out keeps the default here.
namespace sheet {

struct Labels {
  std::string sheet = "Marks";  // the worksheet's tab
  std::string title = "Mark sheet";
  // The title block.
  std::string template_name = "Template";
  std::string class_name = "Class";
  std::string grade = "Grade";
  std::string quarter = "Quarter";
  std::string exam = "Exam";
  std::string date = "Date";
  // The table's headings.
  std::string number = "№";
  std::string name = "Name";
  std::string total = "Total";
  std::string max = "Max";
  std::string percent = "%";
  std::string mark = "Mark";
  // In each criterion cell of an absent pupil.
  std::string absent = "absent";
  std::string average = "Class average";
  // The results analysis below the table.
  std::string analysis = "Results analysis";
  std::string pupils = "Pupils in the class";
  std::string assessed = "Pupils assessed";
  std::string count = "Pupils";  // how many got each mark
  std::string share = "Share";
  std::string quality = "Quality rate";
  std::string success = "Success rate";
  std::string average_percent = "Average percentage";
  // The footer; {page} and {pages} stand for the page's number and the count.
  std::string page = "Page {page} of {pages}";
  // The headings of the teacher's notes under the analysis.
  std::string difficulties = "Difficulties the pupils had";
  std::string causes = "Causes of the difficulties";
  std::string correction = "Planned correction work";
};

// The request's name of each label.
struct LabelKey {
  std::string_view key;
  std::string Labels::* member;
};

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
    {"page", &Labels::page},
    {"difficulties", &Labels::difficulties},
    {"causes", &Labels::causes},
    {"correction", &Labels::correction},
};

// A label is a word or a few; longer ones are refused like any oversized text.
inline constexpr std::size_t kMaxLabelBytes = 200;

}  // namespace sheet
