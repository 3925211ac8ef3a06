// What one message of score entry can cost: the slowest inputs we can make
// for each reader a teacher's text reaches, at the sizes the bot allows (a
// message of 4,096 UTF-16 units, a line of kMaxNamedLine characters, names of
// 150 characters, 200 pupils a class).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/points.h"
#include "handlers/pupil_names.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace {

constexpr std::size_t kMessageUnits = 4096;
constexpr std::size_t kLongestName = 150;
constexpr int kClassSize = 200;

// text repeated while the whole stays within max_units UTF-16 units.
std::string Repeated(std::string_view text, std::size_t max_units) {
  std::string out;
  while (common::Utf16Length(out) + common::Utf16Length(text) <= max_units) out += text;
  return out;
}

std::string AlikeWords(int words, std::string_view last) {
  std::string name;
  for (int i = 0; i < words - 1; ++i) name += "aa ";
  return name + std::string(last);
}

// Two letters that tell a pupil from every other: no code begins another.
std::string Code(int i) {
  static const std::vector<std::string> kLetters =
      common::Fields("а б в г д ж з и к л м н о п р с т у ф ц");
  return kLetters[i / 20 % 20] + kLetters[i % 20];
}

std::vector<models::Pupil> ClassOf(const std::string& name) {
  std::vector<models::Pupil> pupils;
  for (int i = 0; i < kClassSize; ++i) pupils.push_back({i, name, {}, false});
  return pupils;
}

// Names of the longest length in scripts that each need normalizing and case
// folding: decomposed letters, Kazakh capitals, Greek and Chinese.
std::vector<models::Pupil> LongNamedClass() {
  std::vector<models::Pupil> pupils;
  for (int i = 0; i < kClassSize; ++i) {
    std::string name = "ZOE\u0308-" + Code(i) + " ӘЛИЯ ΣΟΦΊΑ 张伟 ";
    while (common::CodePoints(name) < kLongestName - 4) name += "Е\u0308Ә ";
    pupils.push_back({i, name.substr(0, common::Utf16Prefix(name, kLongestName)), {}, false});
  }
  return pupils;
}

std::vector<models::Pupil> RealisticClass() {
  const char* surnames[] = {"Ахметова", "Сәрсенов", "Иванова", "Ким", "O’Brien", "Нұрланов"};
  const char* names[] = {"Айгерим", "Әлия", "Арман", "Ерлан", "Zoë", "Дана", "Қанат"};
  std::vector<models::Pupil> pupils;
  for (int i = 0; i < kClassSize; ++i) {
    std::string name = std::string(surnames[i % 6]) + Code(i) + " " + names[i % 7];
    pupils.push_back({i, name, {}, false});
  }
  return pupils;
}

void MatchAgainst(benchmark::State& state, const std::vector<std::string>& typed,
                  const std::vector<models::Pupil>& pupils) {
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = handlers::MatchPupils(typed, pupils).size();
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = static_cast<double>(matched);
}

// Thirteen words of which twelve are alike: trying every pairing took 44 s.
void BM_MatchPupils13AlikeWords(benchmark::State& state) {
  MatchAgainst(state, common::Fields(AlikeWords(13, "aa")), ClassOf(AlikeWords(13, "b")));
}
BENCHMARK(BM_MatchPupils13AlikeWords)->Unit(benchmark::kMicrosecond);

void BM_MatchPupils40AlikeWords(benchmark::State& state) {
  MatchAgainst(state, common::Fields(AlikeWords(40, "aa")), ClassOf(AlikeWords(40, "b")));
}
BENCHMARK(BM_MatchPupils40AlikeWords)->Unit(benchmark::kMicrosecond);

// The same against a class indexed once beforehand, as a message's later
// lines are: what matching itself costs once its words were looked up.
void BM_MatchPupils40AlikeWordsIndexedOnce(benchmark::State& state) {
  auto typed = common::Fields(AlikeWords(40, "aa"));
  handlers::ClassNames names(ClassOf(AlikeWords(40, "b")));
  for (auto _ : state) benchmark::DoNotOptimize(names.Match(typed));
}
BENCHMARK(BM_MatchPupils40AlikeWordsIndexedOnce)->Unit(benchmark::kMicrosecond);

// One word against the longest names: folding the class is all the cost.
void BM_MatchPupilsLongestNames(benchmark::State& state) {
  MatchAgainst(state, {"zoë"}, LongNamedClass());
}
BENCHMARK(BM_MatchPupilsLongestNames)->Unit(benchmark::kMicrosecond);

void BM_FoldNameLongest(benchmark::State& state) {
  std::string name = LongNamedClass()[0].Name;
  for (auto _ : state) benchmark::DoNotOptimize(handlers::FoldName(name));
  state.counters["characters"] = static_cast<double>(common::CodePoints(name));
}
BENCHMARK(BM_FoldNameLongest);

// A name of 150 characters and 100 of points: the longest line read.
std::string LongestLine() {
  std::string line = LongNamedClass()[0].Name;
  while (common::CodePoints(line) + 2 <= handlers::kMaxNamedLine) line += " 9";
  return line;
}

void BM_ReadNamedLineLongest(benchmark::State& state) {
  std::string line = LongestLine();
  for (auto _ : state) benchmark::DoNotOptimize(handlers::ReadNamedLine(line));
  state.counters["characters"] = static_cast<double>(common::CodePoints(line));
}
BENCHMARK(BM_ReadNamedLineLongest);

// A whole message as one line: refused by its length before it is read.
void BM_ReadNamedLineMessage(benchmark::State& state) {
  std::string line = Repeated("Ә 9 ", kMessageUnits);
  for (auto _ : state) benchmark::DoNotOptimize(handlers::ReadNamedLine(line));
}
BENCHMARK(BM_ReadNamedLineMessage);

void BM_ReadScoreAnswerLine(benchmark::State& state) {
  std::string line = Repeated("9, ", handlers::kMaxNamedLine);
  for (auto _ : state) benchmark::DoNotOptimize(handlers::ReadScoreAnswer(line, 4));
}
BENCHMARK(BM_ReadScoreAnswerLine);

// Every line a number: each is read before the count is found wrong.
void BM_ReadScoreAnswerMessage(benchmark::State& state) {
  std::string text = Repeated("9\n", kMessageUnits);
  for (auto _ : state) benchmark::DoNotOptimize(handlers::ReadScoreAnswer(text, 4));
}
BENCHMARK(BM_ReadScoreAnswerMessage)->Unit(benchmark::kMicrosecond);

// Latin, Cyrillic and Kazakh, Arabic, Hebrew, Chinese, emoji with joiners,
// full-width and Arabic-Indic digits, decomposed letters, marks and CR LF.
void BM_NormalizeTypedMixedMessage(benchmark::State& state) {
  std::string text = Repeated(
      "Zoe\u0308 Ахметова Әлия محمد ٣ דוד 张伟 ５ 👩\u200D🏫 \u200BO’Brien a\u0316\u0301\r\n",
      kMessageUnits);
  for (auto _ : state) benchmark::DoNotOptimize(common::NormalizeTyped(text));
  state.counters["units"] = static_cast<double>(common::Utf16Length(text));
}
BENCHMARK(BM_NormalizeTypedMixedMessage)->Unit(benchmark::kMicrosecond);

// One letter and then only combining marks, each pair out of order: putting
// them in order would be quadratic without the stream-safe joiners.
void BM_NormalizeTypedMarksMessage(benchmark::State& state) {
  std::string text = "a" + Repeated("\u0301\u0316", kMessageUnits - 1);
  for (auto _ : state) benchmark::DoNotOptimize(common::NormalizeTyped(text));
}
BENCHMARK(BM_NormalizeTypedMarksMessage)->Unit(benchmark::kMicrosecond);

models::Assessment FourCriteria() {
  models::Assessment assessment;
  assessment.ID = 77;
  assessment.UserID = 5'000'000'001;
  assessment.ClassName = "7A";
  assessment.TemplateID = 12;
  assessment.TemplateName = "Final test";
  assessment.Criteria =
      models::ReadCriteria({"Writing 10", "Speaking 10", "Reading 10", "Listening 10"});
  assessment.Pupils = kClassSize;
  return assessment;
}

void Decide(benchmark::State& state, const std::vector<models::Pupil>& pupils,
            const std::string& text) {
  handlers::AssessmentRead read{.assessment = FourCriteria(), .pupils = pupils};
  handlers::Request request;
  request.user = 5'000'000'001;
  request.update_id = 1;
  request.text = text;
  request.stage = handlers::vocab::AssessmentStage(handlers::vocab::kStageAssessmentScores,
                                                   {.assessment_id = 77, .position = 0});
  std::size_t writes = 0;
  for (auto _ : state) {
    auto outcome = handlers::DecideScores(request, read);
    writes = outcome.writes.size();
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["writes"] = static_cast<double>(writes);
  state.counters["units"] = static_cast<double>(common::Utf16Length(text));
}

// A class's points pasted from a spreadsheet: a row a pupil, by surname.
void BM_DecideScoresPastedClass(benchmark::State& state) {
  auto pupils = RealisticClass();
  std::string text;
  for (const auto& pupil : pupils) text += common::Fields(pupil.Name)[0] + " 8 10 9 7\n";
  text = text.substr(0, common::Utf16Prefix(text, kMessageUnits));
  Decide(state, pupils, text);
}
BENCHMARK(BM_DecideScoresPastedClass)->Unit(benchmark::kMillisecond);

// The same rows against the longest names.
void BM_DecideScoresPastedLongestNames(benchmark::State& state) {
  auto pupils = LongNamedClass();
  std::string text;
  for (int i = 0; i < kClassSize; ++i) text += "zoë-" + Code(i) + " 8 10 9 7\n";
  text = text.substr(0, common::Utf16Prefix(text, kMessageUnits));
  Decide(state, pupils, text);
}
BENCHMARK(BM_DecideScoresPastedLongestNames)->Unit(benchmark::kMillisecond);

// The most lines a message holds, each a word that names nobody, against
// names of the most words: every line is tried on every word of the class
// before the text is found to be no batch.
void BM_DecideScoresLinesNamingNobody(benchmark::State& state) {
  std::string name = "b";
  while (common::CodePoints(name) + 2 <= kLongestName) name += " b";
  Decide(state, ClassOf(name), Repeated("x\n", kMessageUnits));
}
BENCHMARK(BM_DecideScoresLinesNamingNobody)->Unit(benchmark::kMillisecond);

// Lines of the most words that each begin every word of every name: each
// line pairs its words with the words of all 200 names.
void BM_DecideScoresLinesOfAlikeWords(benchmark::State& state) {
  std::string name = "a";
  while (common::CodePoints(name) + 2 <= kLongestName) name += " a";
  std::string line = name.substr(2) + " 8 10 9 7\n";  // a word fewer: no name exactly
  Decide(state, ClassOf(name), Repeated(line, kMessageUnits));
}
BENCHMARK(BM_DecideScoresLinesOfAlikeWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
