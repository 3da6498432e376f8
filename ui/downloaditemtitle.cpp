/*
 * Builds the download list's header row from its generated form, which it owns and deletes.
 */
#include "ui/downloaditemtitle.h"

#include "ui_downloaditemtitle.h"

DownloadItemTitle::DownloadItemTitle(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DownloadItemTitle)
{
    ui->setupUi(this);
}

DownloadItemTitle::~DownloadItemTitle()
{
    delete ui;
}
