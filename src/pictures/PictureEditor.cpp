/*
 * Lets the user type a description and choose a picture file, then stores both as a new picture
 * record of a customer or over an existing record. showForAdd() and showForEdit() reset the shared
 * state (mode, ids, picturesChosen, recordGone) and run the window modally through
 * showModalForOutcome(). The buttons drive openPictureFile(), clearPicture(), save() and goBack().
 * save() checks the description, then that a picture is chosen, then writes through
 * PictureRecords, accepting only when the write succeeded. recordGone is set by save() before it
 * rejects, and it is what lets showModalForOutcome() tell a deleted record apart from a plain
 * cancel.
 */
#include "pictures/PictureEditor.h"

#include "pictures/PictureBlob.h"

#include "data/Schema.h"
#include "data/DataModule.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureMenu.h"
#include "pictures/PictureRecords.h"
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

// Nothing in this file assigns this pointer.
PictureEditor* pictureEditor = nullptr;

namespace {
/// Characters the description column holds.
constexpr int kDescriptionLength = Schema::MaxLength(Schema::kImageInfo, "Description");
// Ties the refusal message in pictureDescriptionProblem(), which spells out the number, to the
// schema. A change to the column's length stops the build until the message is updated.
static_assert(kDescriptionLength == 50, "the message names the length");
} // namespace

PictureEditor::PictureEditor(DataModule& database, QWidget* parent)
    : ProgramWindow(parent)
    , descriptionLabel(new QLabel(QStringLiteral("توضيحات:"), this))
    , descriptionEdit(new QLineEdit(this))
    , openFileButton(NewSpeedButton(this, "openFileButton", "folder-open", QStringLiteral("افزودن")))
    , saveButton(NewSpeedButton(this, "saveButton", "save", QStringLiteral("انتقال")))
    , clearPictureButton(NewSpeedButton(this, "clearPictureButton", "eraser", QStringLiteral("پاک کردن")))
    , backButton(NewSpeedButton(this, "backButton", "undo-2", QStringLiteral("بازگشت")))
    , pictureView(new PictureView(this))
    , pictureMenu(newPictureMenu(this, pictureView))
    , saveAsFileAction(pictureMenu->actions().at(0))
    , menuSeparator(pictureMenu->actions().at(1))
    , fullScreenAction(pictureMenu->actions().at(2))
    , m_database(database)
{
    setObjectName(QStringLiteral("pictureEditor"));
    setWindowTitle(QString());
    SetNoBorderIcons();
    SetClientSize(627, 569);

    descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    descriptionEdit->setFixedWidth(345);
    descriptionLabel->setBuddy(descriptionEdit);
    pictureView->setObjectName(QStringLiteral("pictureView"));
    pictureView->setFixedSize(593, 481);
    // Hiding the view (no picture chosen) leaves its place empty rather than moving the buttons.
    QSizePolicy policy = pictureView->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    pictureView->setSizePolicy(policy);

    // In a right-to-left window the first item of a row is on the right.
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(descriptionLabel);
    top->addSpacing(4);
    top->addWidget(descriptionEdit);
    top->addSpacing(10);
    for (QToolButton* button : {openFileButton, saveButton, clearPictureButton, backButton})
        top->addWidget(button);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 20, 17, 20);
    layout->setSpacing(14);
    layout->addLayout(top);
    layout->addWidget(pictureView, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setTabOrder(descriptionEdit, openFileButton);
    setTabOrder(openFileButton, saveButton);
    setTabOrder(saveButton, clearPictureButton);
    setTabOrder(clearPictureButton, backButton);
    descriptionEdit->setFocus();

    // openPictureFile() always asks through this member, so replacing it swaps out the dialog
    // without touching the rest of the flow.
    choosePictureFile = [this] { return askForPictureFile(); };

    // Descriptions are typed in Persian.
    SwitchKeyboardOnFocus(descriptionEdit, Typing::Persian);
    connect(backButton, &QToolButton::clicked, this, &PictureEditor::goBack);
    connect(openFileButton, &QToolButton::clicked, this, &PictureEditor::openPictureFile);
    connect(clearPictureButton, &QToolButton::clicked, this, &PictureEditor::clearPicture);
    connect(saveButton, &QToolButton::clicked, this, &PictureEditor::save);
    connect(saveAsFileAction, &QAction::triggered, this, &PictureEditor::saveAsFile);
    connect(fullScreenAction, &QAction::triggered, this, &PictureEditor::showFullScreen);
}

QString PictureEditor::askForPictureFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("باز کردن فايل تصوير"),
                                                      DialogFolders::Start(QStringLiteral("Open")),
                                                      PictureFile::openDialogFilter(QStringLiteral("همه تصاوير")));
    DialogFolders::Remember(QStringLiteral("Open"), path);
    return path;
}

void PictureEditor::activated()
{
    descriptionEdit->setFocus();
}

PictureEditor::Outcome PictureEditor::showForAdd(int64_t customer)
{
    customerId = customer;
    mode = Mode::Adding;
    recordGone = false;
    picturesChosen = 0;
    descriptionEdit->clear();
    // With the view hidden, save() refuses until a file has been opened.
    pictureView->hide();
    return showModalForOutcome();
}

PictureEditor::Outcome PictureEditor::showForEdit(int64_t record, const QString& description,
                                                  const std::optional<QByteArray>& picture)
{
    recordId = record;
    recordGone = false;
    descriptionEdit->setText(Trim(description));
    // The editor keeps the zoom it had; the picture is not fitted here.
    if (picture)
        pictureView->loadFromBlob(*picture);
    pictureView->show();
    mode = Mode::Editing;
    // Counts the stored picture as chosen, so the record can be saved with a new description
    // alone, without opening a file again.
    picturesChosen = 1;
    return showModalForOutcome();
}

PictureEditor::Outcome PictureEditor::showModalForOutcome()
{
    if (ShowModal() == QDialog::Accepted)
        return Outcome::Saved;
    // A rejected dialog is a cancel unless save() found the record deleted and set recordGone
    // first.
    return recordGone ? Outcome::RecordGone : Outcome::Cancelled;
}

void PictureEditor::openPictureFile()
{
    const QString path = choosePictureFile();
    if (path.isEmpty())
        return;
    // A file that cannot be read (or would need more memory than a picture may take) changes
    // nothing: neither the view nor the count of chosen pictures.
    if (!pictureView->loadFile(path)) {
        MessageBoxes::Notice(QStringLiteral("خطا در باز کردن فايل تصوير"));
        return;
    }
    pictureView->show();
    pictureView->fitWidthThenHeight();
    // Only zero against non-zero matters to save(); opening several files in turn just keeps the
    // last one in the view.
    ++picturesChosen;
}

void PictureEditor::clearPicture()
{
    // Either condition alone makes save() refuse. Both are set so that the state agrees with what
    // the user sees.
    picturesChosen = 0;
    pictureView->hide();
}

void PictureEditor::goBack()
{
    reject();
}

QString pictureDescriptionProblem(const QString& description)
{
    if (description.isEmpty())
        return QStringLiteral("لطفا توضيحات اين تصوير را مشخص نماييد");
    // The column holds 50 characters; a longer description is refused rather than cut.
    if (description.toUcs4().size() > kDescriptionLength)
        return QStringLiteral("توضيحات نبايد بيشتر از ۵۰ حرف باشد");
    return {};
}

bool PictureEditor::descriptionAccepted(const QString& description)
{
    const QString problem = pictureDescriptionProblem(description);
    if (problem.isEmpty())
        return true;
    MessageBoxes::Notice(problem);
    descriptionEdit->setFocus();
    return false;
}

void PictureEditor::save()
{
    // Trimming first makes a description of only spaces empty, so it is refused as blank.
    const QString description = Trim(descriptionEdit->text());
    if (!descriptionAccepted(description))
        return;
    if (picturesChosen == 0 || pictureView->isHidden()) {
        MessageBoxes::Notice(QStringLiteral("لطفا تصوير مورد نظر را انتخاب کنيد"));
        return;
    }
    {
        try {
            const QByteArray blob = pictureView->toBlob();
            // An empty blob is treated as a memory failure. std::bad_alloc derives from
            // std::exception, so the handler below catches it like any other storage error.
            if (blob.isEmpty())
                throw std::bad_alloc();
            PictureRecords store(m_database);
            // The preview of a kept file is made from the file at the reduction it needs; a raster
            // from the pixels the view holds whole.
            const QImage upright = PictureBlob::keepsOriginal(blob) ? QImage() : pictureView->picture();
            if (mode == Mode::Adding)
                store.addPicture(customerId, startValues().today, description, blob, upright);
            else
                recordGone = !store.updatePicture(recordId, description, startValues().today, blob, upright);
        } catch (const std::exception&) {
            // The editor stays open with its description and picture, to try again or go back.
            MessageBoxes::Notice(QStringLiteral("خطا در ذخيره سازي"));
            return;
        }
        // Tested outside the try, so the deleted-record message is shown only after the store call
        // has returned normally.
        if (recordGone) {
            // Nothing was written; there is nothing left to save this onto.
            MessageBoxes::Notice(QStringLiteral("این تصویر در این فاصله از رایانه دیگری حذف شده است"));
            // Rejecting rather than accepting makes showModalForOutcome() report RecordGone.
            reject();
            return;
        }
    }
    accept();
}

void PictureEditor::saveAsFile()
{
    // The shared helper receives the view itself, so it saves whatever picture the view currently
    // holds.
    savePictureAsFile(*pictureView, this);
}

void PictureEditor::showFullScreen()
{
    showPictureFullScreen(*pictureView);
}
