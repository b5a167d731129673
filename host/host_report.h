// The host report: timestamped breadcrumbs and the fatal message, kept for
// crash reports.
#pragma once

void host_report_breadcrumb(const char *format, ...);
void host_report_fatal(const char *message);
