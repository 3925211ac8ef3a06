#pragma once

#include "handlers/outcome.h"

// How the steps log what failed, one constant per log line. The formats are
// old and the operator's guide quotes some of them: keep each byte for byte,
// misspellings and trailing blanks included.
namespace handlers {

// A pressed message that could not be deleted: by the button steps, and by the
// template card's buttons.
inline constexpr DeleteFailed kDeleteFailed{"An error occured while deleting a message: {}"};
inline constexpr DeleteFailed kCardDeleteFailed{
    "Something went wrong. Couldn't delete a message {}"};

// Replies that did not reach the teacher.
inline constexpr SendFailed kPromptSendFailed{"An error occured while sending the message: {}"};
// The class removal's wording, with a blank at the end.
inline constexpr SendFailed kRemovalSendFailed{"An error occured while sending the message: {} "};
inline constexpr SendFailed kMessageSendFailed{"An error occured while sending a message: {}"};
inline constexpr SendFailed kStudentPromptSendFailed{
    "Something went wrong while sending message: {}"};
inline constexpr SendFailed kContactRequestSendFailed{"An error occured: {}"};

// Screens that could not be read or sent.
inline constexpr ScreenFailed kClassesFailed{"An error occured in Classes Query Method: {}"};
inline constexpr ScreenFailed kClassesAfterRemovalFailed{
    "An error occured while sending classes: {}"};
inline constexpr ScreenFailed kClassFailed{"An error occured in Class Query Method: {}"};
inline constexpr ScreenFailed kTemplatesFailed{"An error occured in Templates Query Method: {}"};
inline constexpr ScreenFailed kAssessmentsFailed{
    "An error occured in Assessments Query Method: {}"};
inline constexpr ScreenFailed kSchoolFailed{
    "An error occurred while reading the school's assessments: {}"};

// Writes that did not commit.
inline constexpr WriteFailed kStudentStageWriteFailed{
    "Something went from while setting the stage: {}"};
inline constexpr WriteFailed kAddStudentFailed{"An error occured while adding student: {}"};

}  // namespace handlers
