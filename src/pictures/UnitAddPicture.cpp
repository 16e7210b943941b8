/*
 * Runs the picture editor dialog, which stores a description and a picture either as a new record
 * or over an existing one. ShowForAdd() and ShowForEdit() set the mode in Flag2, the
 * chosen-picture count in Clk and the record ids, then run the dialog modally. The open button
 * loads a file into the view and raises Clk; the clear button sets it back to 0. The save button
 * checks the trimmed description, then that a picture is chosen, then inserts or updates through
 * PictureStore. Accepting or rejecting the dialog tells the caller whether anything was stored.
 */
#include "pictures/UnitAddPicture.h"

#include "data/Schema.h"
#include "data/UnitDM.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureMenu.h"
#include "pictures/PictureStore.h"
#include "pictures/PictureView.h"
#include "platform/DialogFolders.h"
#include "platform/MessageBoxes.h"
#include "platform/SpeedButton.h"
#include "platform/Text.h"
#include "shell/StartValues.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <exception>

TFormAddPicture* FormAddPicture = nullptr;

namespace {
/// Characters the description column holds.
constexpr int kDescriptionLength = Schema::MaxLength(Schema::kImageInfo, "Description");
// Ties the length written in the refusal message to the schema, so a change to the column fails
// the build until the message is changed too.
static_assert(kDescriptionLength == 50, "the message names the length");
} // namespace

TFormAddPicture::TFormAddPicture(QWidget* parent)
    : TForm(parent)
    , Label1(new QLabel(QStringLiteral("توضيحات:"), this))
    , Edit1(new QLineEdit(this))
    , sSpeedButton2(NewSpeedButton(this, "sSpeedButton2", "folder-open", QStringLiteral("افزودن")))
    , sSpeedButton7(NewSpeedButton(this, "sSpeedButton7", "save", QStringLiteral("انتقال")))
    , sSpeedButton4(NewSpeedButton(this, "sSpeedButton4", "eraser", QStringLiteral("پاک کردن")))
    , sSpeedButton1(NewSpeedButton(this, "sSpeedButton1", "undo-2", QStringLiteral("بازگشت")))
    , ImageEnDBVect1(new PictureView(this))
    , PopupMenu1(NewPictureMenu(this, ImageEnDBVect1))
    , N1(PopupMenu1->actions().at(0))
    , N2(PopupMenu1->actions().at(1))
    , N3(PopupMenu1->actions().at(2))
{
    setObjectName(QStringLiteral("FormAddPicture"));
    setWindowTitle(QString());
    SetNoBorderIcons();
    SetClientSize(627, 569);

    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(345);
    Label1->setBuddy(Edit1);
    ImageEnDBVect1->setObjectName(QStringLiteral("ImageEnDBVect1"));
    ImageEnDBVect1->setFixedSize(593, 481);
    // Hiding the view (no picture chosen) leaves its place empty rather than moving the buttons.
    QSizePolicy policy = ImageEnDBVect1->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    ImageEnDBVect1->setSizePolicy(policy);

    // In a right-to-left window the first item of a row is on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(Label1);
    top->addSpacing(4);
    top->addWidget(Edit1);
    top->addSpacing(10);
    // In the right-to-left row these follow the description box, so the open button sits next to
    // it and the back button is furthest away.
    for (QToolButton* button : {sSpeedButton2, sSpeedButton7, sSpeedButton4, sSpeedButton1})
        top->addWidget(button);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 20, 17, 20);
    layout->setSpacing(14);
    layout->addLayout(top);
    layout->addWidget(ImageEnDBVect1, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setTabOrder(Edit1, sSpeedButton2);
    setTabOrder(sSpeedButton2, sSpeedButton7);
    setTabOrder(sSpeedButton7, sSpeedButton4);
    setTabOrder(sSpeedButton4, sSpeedButton1);
    Edit1->setFocus();

    // sSpeedButton2Click() calls whatever this member holds, so replacing it changes where the
    // file path comes from without any dialog being shown.
    OpenImageEnDialog1 = [this] { return askForPictureFile(); };

    // Descriptions are typed in Persian.
    SwitchKeyboardOnFocus(Edit1, Typing::Persian);
    connect(sSpeedButton1, &QToolButton::clicked, this, &TFormAddPicture::sSpeedButton1Click);
    connect(sSpeedButton2, &QToolButton::clicked, this, &TFormAddPicture::sSpeedButton2Click);
    connect(sSpeedButton4, &QToolButton::clicked, this, &TFormAddPicture::sSpeedButton4Click);
    connect(sSpeedButton7, &QToolButton::clicked, this, &TFormAddPicture::sSpeedButton7Click);
    connect(N1, &QAction::triggered, this, &TFormAddPicture::N1Click);
    connect(N3, &QAction::triggered, this, &TFormAddPicture::N3Click);
}

QString TFormAddPicture::askForPictureFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("باز کردن فايل تصوير"),
                                                      DialogFolders::Start(QStringLiteral("Open")),
                                                      PictureFile::openDialogFilter(QStringLiteral("همه تصاوير")));
    DialogFolders::Remember(QStringLiteral("Open"), path);
    return path;
}

void TFormAddPicture::FormActivate()
{
    Edit1->setFocus();
}

bool TFormAddPicture::ShowForAdd(int64_t customer)
{
    ID_Customer = customer;
    // Clk 0 makes a save refuse until a file is opened. RecordGone is reset because an earlier
    // edit may have left it true.
    Flag2 = 1;
    RecordGone = false;
    Clk = 0;
    Edit1->clear();
    // The view may still hold the picture from the previous use, and hiding it makes that picture
    // count as not chosen when saving.
    ImageEnDBVect1->hide();
    return ShowModal() == QDialog::Accepted;
}

bool TFormAddPicture::ShowForEdit(int64_t infoId, const QString& description)
{
    ID_info = infoId;
    RecordGone = false;
    Edit1->setText(Trim(description));
    // The editor keeps the zoom it had; the picture is not fitted here.
    if (const std::optional<QByteArray> blob = PictureStore(*DM).pictureOf(ID_info))
        ImageEnDBVect1->loadFromBlob(*blob);
    ImageEnDBVect1->show();
    Flag2 = 2;
    // The stored picture counts as chosen, so a save that changes only the description passes the
    // picture check.
    Clk = 1;
    return ShowModal() == QDialog::Accepted;
}

void TFormAddPicture::sSpeedButton2Click()
{
    const QString path = OpenImageEnDialog1();
    // An empty path means the user cancelled, and nothing changes.
    if (path.isEmpty())
        return;
    // A file that cannot be read (or would need more memory than a picture may take) changes
    // nothing: neither the view nor the count of chosen pictures.
    if (!ImageEnDBVect1->loadFile(path)) {
        MessageBoxes::Notice(QStringLiteral("خطا در باز کردن فايل تصوير"));
        return;
    }
    ImageEnDBVect1->show();
    ImageEnDBVect1->fitWidthThenHeight();
    ++Clk;
}

void TFormAddPicture::sSpeedButton4Click()
{
    Clk = 0;
    // Both checks in sSpeedButton7Click() now fail, so saving asks for a picture again.
    ImageEnDBVect1->hide();
}

void TFormAddPicture::sSpeedButton1Click()
{
    reject();
}

QString PictureDescriptionProblem(const QString& description)
{
    if (description.isEmpty())
        return QStringLiteral("لطفا توضيحات اين تصوير را مشخص نماييد");
    // The column holds 50 characters; a longer description is refused rather than cut.
    if (description.toUcs4().size() > kDescriptionLength)
        return QStringLiteral("توضيحات نبايد بيشتر از ۵۰ حرف باشد");
    return {};
}

bool TFormAddPicture::descriptionAccepted(const QString& description)
{
    const QString problem = PictureDescriptionProblem(description);
    if (problem.isEmpty())
        return true;
    MessageBoxes::Notice(problem);
    Edit1->setFocus();
    return false;
}

void TFormAddPicture::sSpeedButton7Click()
{
    // The text is trimmed first, so a description of spaces only is refused as blank.
    const QString description = Trim(Edit1->text());
    if (!descriptionAccepted(description))
        return;
    if (Clk == 0 || ImageEnDBVect1->isHidden()) {
        MessageBoxes::Notice(QStringLiteral("لطفا تصوير مورد نظر را انتخاب کنيد"));
        return;
    }
    // When neither Show method set the mode (Flag2 0), nothing is written and the dialog still
    // accepts.
    if (Flag2 == 1 || Flag2 == 2) {
        try {
            const QByteArray blob = ImageEnDBVect1->toBlob();
            // An empty blob is thrown as an allocation failure, so it reaches the same
            // storage-error notice as a failed write.
            if (blob.isEmpty())
                throw std::bad_alloc();
            PictureStore store(*DM);
            if (Flag2 == 1)
                store.insertRecord(ID_Customer, startValues().today, description, blob);
            else
                RecordGone = !store.updateRecord(ID_info, description, startValues().today, blob);
        } catch (const std::exception&) {
            // The editor stays open with its description and picture, to try again or go back.
            MessageBoxes::Notice(QStringLiteral("خطا در ذخيره سازي"));
            return;
        }
        if (RecordGone) {
            // Nothing was written; there is nothing left to save this onto.
            MessageBoxes::Notice(QStringLiteral("این تصویر در این فاصله از رایانه دیگری حذف شده است"));
            // Rejecting makes ShowForEdit() return false, so the caller is not told that anything
            // was written.
            reject();
            return;
        }
    }
    // Accepting makes ShowForAdd() or ShowForEdit() return true.
    accept();
}

void TFormAddPicture::N1Click()
{
    SavePictureAsFile(*ImageEnDBVect1, this);
}

void TFormAddPicture::N3Click()
{
    ShowPictureFullScreen(*ImageEnDBVect1);
}
