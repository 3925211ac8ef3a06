// The workbook as a teacher's computer opens and prints it: the real
// sheet-service makes it, LibreOffice headless prints it to PDF and computes
// its formulas afresh, and poppler reads the pages back.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/libreoffice.h"
#include "support/process.h"
#include "support/sheet_service.h"
#include "support/sheet_workbook.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A class of forty in Kazakh as the bot sends it: one pupil absent, one not
// assessed yet, points spread over every mark, the sheet's words in the
// teacher's language.
json KazakhClass(const std::vector<std::string>& criteria) {
  const auto criteria_count = static_cast<int>(criteria.size());
  const char* given[] = {"Әлия",  "Бекзат", "Ғалым", "Данияр", "Ерлан",
                         "Жанар", "Зере",   "Іңкәр", "Қайрат", "Өмірзақ"};
  json students = json::array();
  for (int s = 0; s < 40; ++s) {
    json student = {{"name", std::string(given[s % 10]) + " Сәрсенұлы " + std::to_string(s + 1)}};
    if (s == 3) {
      student["absent"] = true;
    } else if (s != 7) {
      json points = json::array();
      for (int c = 0; c < criteria_count; ++c) points.push_back((s * 10 / 39 + c) % 11);
      student["points"] = points;
    }
    students.push_back(student);
  }
  return {{"header", {"7", "2", "ТЖБ"}},
          {"criteria", criteria},
          {"students", students},
          {"class", "7 «Ә»"},
          {"template", "Тоқсандық жиынтық бағалау"},
          {"date", "2026-12-14"},
          {"labels",
           {{"sheet", "Бағалар"},
            {"title", "Жиынтық бағалау ведомосы"},
            {"template", "Үлгі"},
            {"class", "Сынып"},
            {"grade", "Параллель"},
            {"quarter", "Тоқсан"},
            {"exam", "Бағалау түрі"},
            {"date", "Күні"},
            {"name", "Аты-жөні"},
            {"total", "Барлығы"},
            {"max", "Макс."},
            {"mark", "Баға"},
            {"absent", "жоқ"},
            {"average", "Сынып бойынша орташа"},
            {"analysis", "Нәтижелерді талдау"},
            {"pupils", "Сыныптағы оқушылар"},
            {"assessed", "Бағаланған оқушылар"},
            {"count", "Оқушылар"},
            {"share", "Үлесі"},
            {"quality", "Білім сапасы"},
            {"success", "Үлгерім"},
            {"average_percent", "Орташа пайыз"},
            {"page", "Бет {page} / {pages}"}}}};
}

// A class of thirty in Russian, with a long template name and the levels and
// the analysis by criterion: the last criterion is one the class found hard.
json RussianClass() {
  const std::vector<std::string> criteria = {"Аудирование 8", "Чтение 10", "Письмо 12",
                                             "Говорение 6", "Грамматика 4"};
  json students = json::array();
  for (int s = 0; s < 30; ++s) {
    json student = {{"name", "Александрова-Пономарёва Екатерина " + std::to_string(s + 1)}};
    if (s == 5 || s == 17) {
      student["absent"] = true;
    } else if (s != 11) {
      json points = json::array();
      for (int c = 0; c < 4; ++c) points.push_back((s * (c + 3) + c) % (6 + 2 * (c % 3) + 1));
      points.push_back(s % 2);
      student["points"] = points;
    }
    students.push_back(student);
  }
  return {{"header", {"5", "3", "СОР"}},
          {"criteria", criteria},
          {"students", students},
          {"class", "5 «В»"},
          {"template", "Суммативное оценивание за раздел «Путешествия и транспорт»"},
          {"date", "2026-03-04"},
          {"labels",
           {{"sheet", "Оценки"},
            {"title", "Ведомость"},
            {"template", "Шаблон"},
            {"class", "Класс"},
            {"grade", "Параллель"},
            {"quarter", "Четверть"},
            {"exam", "Вид оценивания"},
            {"date", "Дата"},
            {"name", "ФИО ученика"},
            {"total", "Итого"},
            {"max", "Макс. балл"},
            {"mark", "Оценка"},
            {"absent", "отс."},
            {"average", "Среднее по классу"},
            {"analysis", "Анализ результатов"},
            {"pupils", "Учеников в классе"},
            {"assessed", "Оценено учеников"},
            {"count", "Кол-во учеников"},
            {"share", "Доля"},
            {"quality", "Качество знаний"},
            {"success", "Успеваемость"},
            {"average_percent", "Средний процент"},
            {"levels", "Уровни"},
            {"low", "низкий"},
            {"medium", "средний"},
            {"high", "высокий"},
            {"criteria_analysis", "Анализ по критериям"},
            {"criterion", "Критерий"},
            {"average_points", "Средний балл"},
            {"below_half", "Менее половины макс. балла"},
            {"difficulty", "Затруднения"},
            {"page", "Страница {page} из {pages}"}}}};
}

std::vector<std::string> Criteria(int count) {
  std::vector<std::string> criteria;
  for (int c = 1; c <= count; ++c) criteria.push_back("Критерий " + std::to_string(c) + " 10");
  return criteria;
}

// The school's summary of rows assessments in Russian over three grades
// (sent out of their order), with assessments of no maximum, unfinished ones
// and long teachers' and templates' names.
json RussianSummary(int rows) {
  const char* teachers[] = {"Сарсенова Айгуль Болатовна", "Иванов Пётр", "Ким Наталья Владимировна",
                            "Абдрахманов Ерлан", "Петрова-Водкина Мария"};
  const char* templates[] = {"СОР 1 Алгебра", "СОР 2 Геометрия",
                             "Суммативное оценивание за раздел «Путешествия и транспорт»",
                             "СОР Физика", "СОР 3 Русский язык и литература"};
  const char* grades[] = {"7", "10", "8"};
  json assessments = json::array();
  for (int i = 0; i < rows; ++i) {
    const int pupils = 20 + i % 9;
    const int absent = i % 4;
    const int assessed = pupils - absent - (i % 11 == 5 ? 3 : 0);
    json totals = json::array();
    for (int k = 0; k < assessed; ++k) totals.push_back((i * 7 + k * 5) % 26);
    const std::string grade = grades[i % 3];
    assessments.push_back({{"teacher", teachers[i % 5]},
                           {"template", templates[i % 5]},
                           {"grade", grade},
                           {"class", grade + "«" + std::string(i % 2 ? "А" : "Б") + "»"},
                           {"date", fmt::format("2026-10-{:02}", 1 + i % 28)},
                           {"pupils", pupils},
                           {"absent", absent},
                           {"max", i % 17 == 0 ? 0 : 25},
                           {"totals", totals}});
  }
  return {{"year", "2026/2027"},
          {"quarter", "2"},
          {"exam", "СОР"},
          {"date", "2027-01-03"},
          {"assessments", assessments},
          {"labels",
           {{"sheet", "Сводная"},
            {"title", "Сводный отчёт по суммативному оцениванию"},
            {"year", "Учебный год"},
            {"quarter", "Четверть"},
            {"exam", "Вид оценивания"},
            {"grade", "Параллель"},
            {"made", "Составлен"},
            {"teacher", "Учитель"},
            {"template", "Шаблон"},
            {"class", "Класс"},
            {"date", "Дата"},
            {"pupils", "Учеников"},
            {"assessed", "Оценено"},
            {"absent", "Отсутствовали"},
            {"mark", "Оценка «{mark}»"},
            {"quality", "Качество знаний"},
            {"success", "Успеваемость"},
            {"average_percent", "Средний процент"},
            {"low", "Низкий уровень"},
            {"medium", "Средний уровень"},
            {"high", "Высокий уровень"},
            {"status", "Состояние"},
            {"complete", "завершено"},
            {"unfinished", "не завершено: баллы у {assessed} из {pupils}"},
            {"subtotal", "Итого по {grade} классам"},
            {"grade_unknown", "параллель не указана"},
            {"total", "Итого по школе"},
            {"page", "Страница {page} из {pages}"}}}};
}

class SheetPrint : public ::testing::Test {
 protected:
  // The workbook the real service makes of body, saved under name.
  fs::path Order(const json& body, const std::string& name, const std::string& path = "/v1/xlsx") {
    auto started = testsupport::StartSheetServiceOnTcp(
        {"SHEET_SERVICE_DIR=" + (dir_.path() / "service").string()});
    if (!started) {
      ADD_FAILURE() << started.error().text;
      return {};
    }
    testsupport::ChildProcess service = std::move(started->process);
    httplib::Client client("127.0.0.1", started->port);
    client.set_read_timeout(30s);
    auto posted = client.Post(path, body.dump(), "application/json");
    EXPECT_TRUE(posted && posted->status == 200) << (posted ? posted->body : "no answer");
    std::string url = posted ? json::parse(posted->body, nullptr, false).value("URL", "") : "";
    auto fetched = client.Get(url.substr(std::min(url.size(), url.find("/files/"))));
    EXPECT_TRUE(fetched && fetched->status == 200);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(30s), 0) << service.Output();
    fs::path file = dir_.path() / (name + ".xlsx");
    std::ofstream(file, std::ios::binary) << (fetched ? fetched->body : "");
    return file;
  }

  testsupport::SheetTempDir dir_;
};

TEST_F(SheetPrint, PrintsOnA4OnePageWideWithTheHeadingOnEveryPageOfPupilsAndPageNumbersOnAll) {
  struct Case {
    const char* name;  // also the file's
    std::vector<std::string> criteria;
    bool landscape;
    int min_pages;
  } cases[] = {
      {"narrow", {"Жазылым 10", "Айтылым 10"}, false, 1},
      // Scaled to the page's width, the rows still need more than a page.
      {"wide", Criteria(6), true, 2},
  };
  std::vector<fs::path> books;
  for (const auto& c : cases) books.push_back(Order(KazakhClass(c.criteria), c.name));
  books.push_back(Order(RussianClass(), "russian"));
  // One LibreOffice for all: it takes seconds to start.
  auto printed = testsupport::ConvertWithLibreOffice(books, "pdf", dir_.path(), false);
  ASSERT_TRUE(printed.has_value()) << printed.error().text;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path pdf = dir_.path() / (std::string(c.name) + ".pdf");
    auto info = testsupport::ReadPdfInfo(pdf);
    ASSERT_TRUE(info.has_value()) << info.error().text;
    // A4 is 595 x 842 points.
    EXPECT_NEAR(std::min(info->width_pt, info->height_pt), 595.3, 1);
    EXPECT_NEAR(std::max(info->width_pt, info->height_pt), 841.9, 1);
    EXPECT_EQ(info->width_pt > info->height_pt, c.landscape);
    ASSERT_GE(info->pages, c.min_pages);

    std::string all;
    for (int page = 1; page <= info->pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      auto text = testsupport::PdfPageText(pdf, page);
      ASSERT_TRUE(text.has_value()) << text.error().text;
      // The heading's first and last columns on every page of pupils: it is
      // copied there, and no column spilled over onto a page of its own. A
      // page of the analysis alone has no heading of the table.
      if (text->find("Сәрсенұлы") != std::string::npos) {
        EXPECT_NE(text->find("Аты-жөні"), std::string::npos) << *text;
        EXPECT_NE(text->find("Баға"), std::string::npos) << *text;
      } else {
        EXPECT_EQ(text->find("Аты-жөні"), std::string::npos) << *text;
      }
      EXPECT_NE(text->find("Бет " + std::to_string(page) + " / " + std::to_string(info->pages)),
                std::string::npos)
          << *text;
      all += *text;
    }
    auto first = testsupport::PdfPageText(pdf, 1);
    ASSERT_TRUE(first.has_value());
    for (const char* title : {"Жиынтық бағалау ведомосы", "Тоқсандық жиынтық бағалау", "7 «Ә»",
                              "Тоқсан", "ТЖБ", "14.12.2026"}) {
      EXPECT_NE(first->find(title), std::string::npos) << title << " is not on the first page";
    }
    const json order = KazakhClass(c.criteria);
    for (const auto& student : order["students"]) {
      EXPECT_NE(all.find(student["name"].get<std::string>()), std::string::npos) << student["name"];
    }
    for (const char* word :
         {"жоқ", "Нәтижелерді талдау", "Білім сапасы", "Үлгерім", "Орташа пайыз"}) {
      EXPECT_NE(all.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(all.find("Деңгейлер"), std::string::npos) << "an older request has no levels";
  }

  // The levels and the analysis by criterion print within the page's width,
  // every word whole.
  fs::path pdf = dir_.path() / "russian.pdf";
  auto info = testsupport::ReadPdfInfo(pdf);
  ASSERT_TRUE(info.has_value()) << info.error().text;
  std::string all;
  for (int page = 1; page <= info->pages; ++page) {
    auto text = testsupport::PdfPageText(pdf, page);
    ASSERT_TRUE(text.has_value()) << text.error().text;
    if (text->find("Екатерина") != std::string::npos) {
      EXPECT_NE(text->find("Оценка"), std::string::npos) << "the last column on page " << page;
    }
    all += *text;
  }
  for (const char* word : {"Уровни", "низкий", "средний", "высокий", "Анализ по критериям",
                           "Критерий", "Аудирование", "Грамматика", "Затруднения"}) {
    EXPECT_NE(all.find(word), std::string::npos) << word;
  }
}

// "C12" from a zero-based row and column.
std::string CellName(std::size_t row, std::size_t col) {
  std::string letters;
  for (std::size_t n = col + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(row + 1);
}

// Compares every formula of book with what LibreOffice computed into csv;
// returns how many there were.
int ExpectComputedAsStored(const fs::path& book, const fs::path& csv) {
  auto stored = testsupport::ReadWorkbook(book);
  EXPECT_TRUE(stored.has_value()) << stored.error().text;
  if (!stored) return 0;
  auto rows = testsupport::ParseCsv(testsupport::ReadFile(csv));
  int formulas = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::string name = CellName(r, c);
      const json& cell = (*stored)["cells"][name];
      if (!cell.is_object() || cell["formula"].is_null()) continue;
      SCOPED_TRACE(name + " " + cell["formula"].get<std::string>());
      ++formulas;
      if (!cell["value"].is_number()) {
        // A word, or nothing.
        EXPECT_EQ(rows[r][c], cell["value"].is_string() ? cell["value"].get<std::string>() : "");
        continue;
      }
      double computed = std::stod(rows[r][c]);
      // A percentage goes out as the number of percent.
      if (cell["format"].get<std::string>().ends_with("%")) computed /= 100;
      double value = cell["value"].get<double>();
      EXPECT_NEAR(computed, value, 1e-9 * std::max(1.0, std::abs(value)));
    }
  }
  return formulas;
}

TEST_F(SheetPrint, LibreOfficeComputesEveryFormulaToTheValueTheWorkbookStores) {
  fs::path book = Order(KazakhClass(Criteria(10)), "book");
  fs::path russian = Order(RussianClass(), "russian");
  // A control whose stored result is wrong on purpose: it shows that the
  // formulas really are computed afresh, not read from the file.
  fs::path control = dir_.path() / "control.xlsx";
  {
    lxw_workbook* workbook = workbook_new(control.c_str());
    ASSERT_NE(workbook, nullptr);
    worksheet_write_formula_num(workbook_add_worksheet(workbook, nullptr), 0, 0, "=1+1", nullptr,
                                5);
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
  }
  auto exported = testsupport::ConvertWithLibreOffice({book, russian, control},
                                                      testsupport::kCsvOfValues, dir_.path(), true);
  ASSERT_TRUE(exported.has_value()) << exported.error().text;
  auto control_rows = testsupport::ParseCsv(testsupport::ReadFile(dir_.path() / "control.csv"));
  ASSERT_FALSE(control_rows.empty());
  ASSERT_EQ(control_rows[0].at(0), "2");

  // Per assessed pupil a total, a percentage and a mark; the averages of ten
  // criteria, the total, the percentage and the mark; in the analysis the
  // assessed, four counts, four shares, two rates and the average percentage.
  EXPECT_EQ(ExpectComputedAsStored(book, dir_.path() / "book.csv"), 38 * 3 + 13 + 12);
  // With five criteria, then three levels of a count and a share each, and
  // per criterion an average, a percentage, the pupils below half and the
  // difficulty.
  EXPECT_EQ(ExpectComputedAsStored(russian, dir_.path() / "russian.csv"),
            27 * 3 + 8 + 12 + 3 * 2 + 5 * 4);
}

// A class of pupils in the teacher's language with every block of the
// analysis and long notes: the words as the bot's catalogue gives them.
json ClassWithNotes(bool russian, int pupils) {
  json body = russian ? RussianClass() : KazakhClass({"Жазылым 10", "Айтылым 10", "Оқылым 10"});
  json students = json::array();
  for (int s = 0; s < pupils; ++s) {
    json student = {
        {"name", fmt::format("{} {}", russian ? "Иванова Мария" : "Сәрсенова Әлия", s + 1)}};
    if (s == 3) {
      student["absent"] = true;
    } else if (s != 7) {
      json points = json::array();
      const int criteria = static_cast<int>(body["criteria"].size());
      for (int c = 0; c < criteria; ++c) points.push_back((s * 3 + c * 5) % 5);
      student["points"] = points;
    }
    students.push_back(student);
  }
  body["students"] = students;
  std::string note;
  // Three notes of a thousand characters less a few, the most the bot takes.
  for (int i = 0; i < 19; ++i) {
    note += russian ? "Учащиеся путают порядок действий в задачах. "
                    : "Оқушылар есептердегі амалдар ретін шатастырады. ";
  }
  body["notes"] = {{"difficulties", note},
                   {"causes", note},
                   {"correction", note + (russian ? "конец записи" : "жазбаның соңы")}};
  json& labels = body["labels"];
  if (russian) {
    labels.update({{"absent_pupils", "отсутствовали"},
                   {"not_assessed", "ещё не оценены"},
                   {"difficulty_average", "средний балл ниже {band} %"},
                   {"difficulty_below_half", "у трети и более учащихся ниже половины"},
                   {"difficulties", "Затруднения, возникшие у учащихся"},
                   {"causes", "Причины затруднений"},
                   {"correction", "Планируемая коррекционная работа"}});
  } else {
    labels.update({{"levels", "Деңгейлер"},
                   {"low", "төмен"},
                   {"medium", "орта"},
                   {"high", "жоғары"},
                   {"absent_pupils", "қатыспағандар"},
                   {"not_assessed", "әлі бағаланбағандар"},
                   {"criteria_analysis", "Критерийлер бойынша талдау"},
                   {"criterion", "Критерий"},
                   {"average_points", "Орташа ұпай"},
                   {"below_half", "Макс. ұпайдың жартысынан аз"},
                   {"difficulty", "Қиындықтар"},
                   {"difficulty_average", "орташа ұпай {band} %-дан төмен"},
                   {"difficulty_below_half", "оқушылардың үштен бірі не көбі жартысынан төмен"},
                   {"difficulties", "Оқушыларда туындаған қиындықтар"},
                   {"causes", "Қиындықтардың себептері"},
                   {"correction", "Жоспарланған түзету жұмысы"}});
  }
  return body;
}

TEST_F(SheetPrint, EachBlockOfTheAnalysisPrintsWhollyOnOnePage) {
  struct Case {
    const char* name;  // also the file's
    bool russian;
    int pupils;
    // Each block's first and last words.
    std::vector<std::pair<std::string, std::string>> blocks;
  };
  const std::vector<std::pair<std::string, std::string>> russian = {
      {"Анализ результатов", "Средний процент"},
      {"Уровни", "ещё не оценены:"},
      {"Анализ по критериям", "5. Грамматика"},
      {"Затруднения, возникшие у учащихся", "конец записи"}};
  const std::vector<std::pair<std::string, std::string>> kazakh = {
      {"Нәтижелерді талдау", "Орташа пайыз"},
      {"Деңгейлер", "әлі бағаланбағандар:"},
      {"Критерийлер бойынша талдау", "3. Оқылым"},
      {"Оқушыларда туындаған қиындықтар", "жазбаның соңы"}};
  const Case cases[] = {{"ru25", true, 25, russian},
                        {"ru40", true, 40, russian},
                        {"kk25", false, 25, kazakh},
                        {"kk40", false, 40, kazakh}};
  std::vector<fs::path> books;
  for (const auto& c : cases) books.push_back(Order(ClassWithNotes(c.russian, c.pupils), c.name));
  auto printed = testsupport::ConvertWithLibreOffice(books, "pdf", dir_.path(), false);
  ASSERT_TRUE(printed.has_value()) << printed.error().text;
  // The heading's copies within the columns leave every formula's result as
  // the workbook stores it.
  auto exported =
      testsupport::ConvertWithLibreOffice(books, testsupport::kCsvOfValues, dir_.path(), true);
  ASSERT_TRUE(exported.has_value()) << exported.error().text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    EXPECT_GT(ExpectComputedAsStored(dir_.path() / (name + ".xlsx"), dir_.path() / (name + ".csv")),
              c.pupils);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path pdf = dir_.path() / (std::string(c.name) + ".pdf");
    auto info = testsupport::ReadPdfInfo(pdf);
    ASSERT_TRUE(info.has_value()) << info.error().text;
    std::vector<std::string> pages;
    for (int page = 1; page <= info->pages; ++page) {
      auto text = testsupport::PdfPageText(pdf, page);
      ASSERT_TRUE(text.has_value()) << text.error().text;
      // Every page within the page's width: its last column and its number.
      EXPECT_NE(text->find(std::to_string(page)), std::string::npos);
      pages.push_back(*text);
    }
    auto page_of = [&](const std::string& word) {
      for (std::size_t p = 0; p < pages.size(); ++p) {
        if (pages[p].find(word) != std::string::npos) return static_cast<int>(p);
      }
      return -1;
    };
    int last_page = 0;
    for (const auto& [first, last] : c.blocks) {
      SCOPED_TRACE(first);
      const int begins = page_of(first), ends = page_of(last);
      EXPECT_GE(begins, 0);
      EXPECT_EQ(begins, ends) << "the block is cut by a page";
      EXPECT_GE(begins, last_page) << "in order";
      last_page = begins;
    }
    // The heading only above pupils.
    const std::string name_heading = c.russian ? "ФИО ученика" : "Аты-жөні";
    const std::string pupil = c.russian ? "Иванова Мария" : "Сәрсенова Әлия";
    // A pupil's row begins with the number, then the name.
    const std::regex pupil_row("(^|\\n) *[0-9]+ +" + pupil);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(pages[p].find(name_heading) != std::string::npos,
                std::regex_search(pages[p], pupil_row))
          << "page " << p + 1 << "\n"
          << pages[p];
    }
  }
}

TEST_F(SheetPrint, PrintsTheSchoolsSummaryOnA4OnItsSideOnePageWideWithTheHeadingOnEveryPage) {
  fs::path book = Order(RussianSummary(60), "summary", "/v1/summary");
  auto printed = testsupport::ConvertWithLibreOffice({book}, "pdf", dir_.path(), false);
  ASSERT_TRUE(printed.has_value()) << printed.error().text;
  fs::path pdf = dir_.path() / "summary.pdf";
  auto info = testsupport::ReadPdfInfo(pdf);
  ASSERT_TRUE(info.has_value()) << info.error().text;
  EXPECT_NEAR(info->width_pt, 841.9, 1) << "A4 on its side";
  EXPECT_NEAR(info->height_pt, 595.3, 1);
  ASSERT_GE(info->pages, 2);
  std::string all;
  for (int page = 1; page <= info->pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    auto text = testsupport::PdfPageText(pdf, page);
    ASSERT_TRUE(text.has_value()) << text.error().text;
    // The heading's first words and its last column on every page: it is
    // repeated, and no column spilled over onto a page of its own.
    EXPECT_NE(text->find("Учитель"), std::string::npos) << *text;
    EXPECT_NE(text->find("Шаблон"), std::string::npos) << *text;
    EXPECT_NE(text->find("Состояние"), std::string::npos) << *text;
    EXPECT_NE(text->find(fmt::format("Страница {} из {}", page, info->pages)), std::string::npos)
        << *text;
    all += *text;
  }
  auto first = testsupport::PdfPageText(pdf, 1);
  ASSERT_TRUE(first.has_value());
  for (const char* title :
       {"Сводный отчёт по суммативному оцениванию", "2026/2027", "Составлен", "03.01.2027"}) {
    EXPECT_NE(first->find(title), std::string::npos) << title << " is not on the first page";
  }
  // The grades by value, each closed by its subtotal, then the school's total.
  std::size_t at = 0;
  for (const char* total :
       {"Итого по 7 классам", "Итого по 8 классам", "Итого по 10 классам", "Итого по школе"}) {
    std::size_t found = all.find(total, at);
    EXPECT_NE(found, std::string::npos) << total << " is missing or out of order";
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(all.find("не завершено:"), std::string::npos) << "a status wraps within its column";
}

TEST_F(SheetPrint, LibreOfficeComputesEverySummaryFormulaToTheValueTheWorkbookStores) {
  const json russian = RussianSummary(60);
  fs::path book = Order(russian, "summary", "/v1/summary");
  // So many grades that the school's total adds up the assessments' rows
  // rather than the subtotals'.
  json many = {{"assessments", json::array()}};
  for (int g = 0; g < 600; ++g) {
    many["assessments"].push_back({{"grade", fmt::format("group {:03}", g)},
                                   {"pupils", 3},
                                   {"absent", 1},
                                   {"max", 10},
                                   {"totals", {g % 11, 9}}});
  }
  fs::path grades = Order(many, "grades", "/v1/summary");
  auto exported = testsupport::ConvertWithLibreOffice({book, grades}, testsupport::kCsvOfValues,
                                                      dir_.path(), true);
  ASSERT_TRUE(exported.has_value()) << exported.error().text;

  // Each row with marks has its two rates; each subtotal and the total their
  // ten counts, two rates and the average percentage.
  int marked_rows = 0;
  for (const auto& assessment : russian["assessments"]) {
    if (assessment["max"] > 0 && !assessment["totals"].empty()) ++marked_rows;
  }
  EXPECT_EQ(ExpectComputedAsStored(book, dir_.path() / "summary.csv"),
            marked_rows * 2 + (3 + 1) * 13);
  auto stored = testsupport::ReadWorkbook(grades);
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  const std::string total = "G" + std::to_string(4 + 600 * 2 + 1);
  EXPECT_EQ((*stored)["cells"][total]["formula"].get<std::string>().rfind("=SUMIF(", 0), 0u)
      << (*stored)["cells"][total];
  EXPECT_EQ(ExpectComputedAsStored(grades, dir_.path() / "grades.csv"), 600 * 2 + 601 * 13);
}

}  // namespace
