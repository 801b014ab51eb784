// Hands web addresses to the desktop's default handler.
#pragma once

#include <QString>
#include <functional>

// Opens url with the desktop's default handler; the result is not examined.
void OpenUrl(const QString& url);

// Replaces the handler OpenUrl calls (nullptr restores the desktop's) and
// returns the previous one; lets tests see the address without a desktop.
std::function<void(const QString&)> SetOpenUrlHandler(std::function<void(const QString&)> h);
