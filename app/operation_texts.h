// The window's words for what core's procedures report: Japanese as written
// here, English through the translation. Every message kind has its text; a
// kind added to core without one here does not build (-Wswitch).
#pragma once

#include <QString>

#include "core/memory/operation_message.h"

namespace qmx::app {

QString MessageText(const OperationMessage& message);
// The question put when a Microwire part's size differs, and its caption.
QString SizeQuestionText();
QString SizeQuestionCaption();
// The family's caption in the part-type list.
QString FamilyText(int family);

}  // namespace qmx::app
