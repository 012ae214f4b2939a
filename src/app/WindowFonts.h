#pragma once

// The fonts and colours of the main window's texts, set on its controls
// once they exist: the classic family names at their pixel sizes (which a
// form can only give in points), and the red hints and blue links.

namespace Ui {
class TForm1Frame;
class TabSheet1Form;
class TabSheet2Form;
class TabSheet3Form;
class TabSheet4Form;
class TabSheet5Form;
} // namespace Ui

namespace pemvaro::app {

void applyTextLook(Ui::TForm1Frame& ui);
void applyTextLook(Ui::TabSheet1Form& ui);
void applyTextLook(Ui::TabSheet2Form& ui);
void applyTextLook(Ui::TabSheet3Form& ui);
void applyTextLook(Ui::TabSheet4Form& ui);
void applyTextLook(Ui::TabSheet5Form& ui);

} // namespace pemvaro::app
