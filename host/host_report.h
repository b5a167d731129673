// The host report: timestamped breadcrumbs kept for crash reports.
#pragma once

void host_report_breadcrumb(const char *format, ...);
