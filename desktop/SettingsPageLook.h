// The look of the Options dialog's pages: a white page under transparent labels, check boxes and
// buttons; edits and lists keep their own colours.
#pragma once

class QWidget;

void ApplySettingsPageLook(QWidget *page);
