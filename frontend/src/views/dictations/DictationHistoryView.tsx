// Past dictations: searched, grouped by day, copied, deleted and cleared.
//   <DictationHistoryView />
export function DictationHistoryView() {
  return (
    <div className="p-6" data-testid="view-dictations">
      <h1 className="text-lg font-semibold">Dictation</h1>
    </div>
  );
}
