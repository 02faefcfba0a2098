// The about box.
#include "design/QorAbout.h"

#include <cmath>

#include "base/QorTypes.h"

namespace qor {

namespace {

// The logo: a dark ring with a tail, a "Q", on white, 32 by 32.
void DrawLogo(host::TBitmap& B) {
  B.SetSize(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The centre lies between pixels, at 15.5 across, and slightly high to leave room for the
      // tail. Pixel (26, 14) is about 10.5 away and falls in the ring.
      double dx = x - 15.5, dy = y - 14.5, r = std::sqrt(dx * dx + dy * dy);
      bool ring = r > 9 && r < 13;
      // A diagonal band three pixels wide: (20, 25) differs by 1 and belongs to it, (20, 26)
      // differs by 2 and does not.
      bool tail = x >= 18 && x <= 28 && y >= 22 && y <= 30 && std::abs((x - 18) - (y - 22)) <= 1;
      B.SetPixel(x, y, ring || tail ? 0x00602010 : host::clWhite);
    }
}

}  // namespace

TQuorAboutBox::TQuorAboutBox(host::TComponent* AOwner) : host::TForm(AOwner) {
  SetCaption(std::string("About ") + szQuorLibraryName);
  SetBorderStyle(host::bsDialog);
  SetPosition(host::poScreenCenter);
  SetBounds(0, 0, 300, 180);
  pnlAbout = new host::TPanel(this);
  pnlAbout->SetName("pnlAbout");
  pnlAbout->SetParent(this);
  pnlAbout->SetBounds(8, 8, 284, 120);
  imgLogo = new host::TImage(this);
  imgLogo->SetName("imgLogo");
  imgLogo->SetParent(pnlAbout);
  imgLogo->SetBounds(8, 8, 32, 32);
  DrawLogo(*imgLogo->GetPicture()->GetBitmap());
  lblProduct = new host::TLabel(this);
  lblProduct->SetName("lblProduct");
  lblProduct->SetParent(pnlAbout);
  lblProduct->SetBounds(56, 12, 200, 16);
  lblProduct->SetCaption(szQuorLibraryName);
  lblDatabase = new host::TLabel(this);
  lblDatabase->SetName("lblDatabase");
  lblDatabase->SetParent(pnlAbout);
  lblDatabase->SetBounds(56, 40, 200, 16);
  lblVersion = new host::TLabel(this);
  lblVersion->SetName("lblVersion");
  lblVersion->SetParent(pnlAbout);
  lblVersion->SetBounds(56, 64, 200, 16);
  btnClose = new host::TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetParent(this);
  btnClose->SetBounds(112, 140, 75, 25);
  btnClose->SetCaption("Close");
  // Default and Cancel are on the same button, so Enter and Escape both close the box with mrOk.
  btnClose->SetDefault(true);
  btnClose->SetCancel(true);
  btnClose->SetModalResult(host::mrOk);
  // DatabaseName is read only when the form shows, so it can be set after construction but must be
  // set before showing.
  OnShow = [this](host::TObject* S) { FormShow(S); };
  // Comes last, when the controls and OnShow are in place.
  DoCreate();
}

// Runs while this class's members still exist, before the base destructor.
TQuorAboutBox::~TQuorAboutBox() { DoDestroy(); }

void TQuorAboutBox::FormShow(host::TObject*) {
  lblDatabase->SetCaption("for " + DatabaseName);
  lblVersion->SetCaption(std::string("Version ") + szQuorDBVersion);
}

}  // namespace qor
