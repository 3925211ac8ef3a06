#pragma once

#include <chrono>
#include <filesystem>

#include "common/error.h"
#include "sheet/layout.h"
#include "sheet/mark.h"
#include "sheet/request.h"

// Turns a checked mark sheet into the workbook a teacher prints and keeps:
// one sheet with a title block (template, class, grade, quarter, exam type,
// further header entries, the date), then a table of students by criteria
// with Total, Max, % and Mark per student and a class-average row, and the
// results analysis; laid out to print on A4, one page wide.
namespace sheet {

struct RenderOptions {
  std::chrono::year_month_day date;  // shown in the title block when the sheet names none
  MarkBands bands;
  // Where libxlsxwriter keeps its scratch files; empty means the system's.
  std::filesystem::path scratch_dir;
};

// Each workbook allocates and frees a few blocks of a quarter mebibyte (zlib's
// deflate state, the zip writer's buffers). By default glibc hands such blocks
// back to the kernel at every free and faults them in again at the next
// allocation, which costs more than the rendering itself. Keeps them in the
// heap for reuse instead, while a block of half a mebibyte or more (a body
// being read) is mapped apart and goes back at its free, and each heap gives
// back what it holds free beyond 8 MiB. Keeps to a few malloc arenas, so that
// what one worker freed serves the next instead of waiting in an arena of
// its own. Process-wide; call once at start-up.
void KeepFreedMemoryForReuse();

// Hands the memory freed so far back to the system, however much the heap
// keeps for reuse: after a large request, so that one burst does not stay
// with the service for good.
void ReturnFreedMemory();

// Where libxlsxwriter should keep its scratch files (one per part of the
// workbook, removed as soon as they are opened): /dev/shm when this user can
// write there, since a memory file system makes those a third of the render
// time cheaper, otherwise the given directory.
std::filesystem::path PreferredScratchDir(const std::filesystem::path& fallback);

// Writes the workbook to file, replacing any file there. On failure the file
// may be left half-written; the caller removes it.
common::Status RenderWorkbook(const MarkSheet& sheet, const std::filesystem::path& file,
                              const RenderOptions& options);

// The same for a sheet already laid out (any kind of sheet: a class's marks,
// the school's summary); scratch_dir as in RenderOptions.
common::Status RenderLayout(const SheetLayout& layout, const std::filesystem::path& file,
                            const std::filesystem::path& scratch_dir);

}  // namespace sheet
