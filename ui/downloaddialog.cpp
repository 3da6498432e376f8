#include "ui/downloaddialog.h"

namespace {
DownloadDialog* instancePtr = nullptr;
}

DownloadDialog::DownloadDialog(QWidget* parent)
    : QWidget(parent)
{
    instancePtr = this;
}

DownloadDialog::~DownloadDialog()
{
    instancePtr = nullptr;
}

DownloadDialog* DownloadDialog::instance()
{
    return instancePtr;
}

void DownloadDialog::hideCancelButton()
{
}
