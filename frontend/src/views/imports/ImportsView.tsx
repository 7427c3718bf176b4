// The imports page: imported files by date, the running import with its
// progress and time left, the queue, and moving an import to the meetings.

export function ImportsView() {
  return <div data-testid="view-imports" />;
}
