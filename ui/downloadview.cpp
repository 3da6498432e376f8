#include "ui/downloadview.h"

DownloadView::DownloadView(QWidget* parent)
    : QWidget(parent)
{
}

DownloadView::~DownloadView() = default;

void DownloadView::refresh()
{
}

void DownloadView::rebuild()
{
}
