// The statistics of the user's meetings, dictation and the people they meet.
//   <InsightsView />
export function InsightsView() {
  return (
    <div className="p-6" data-testid="view-insights">
      <h1 className="text-lg font-semibold">Insights</h1>
    </div>
  );
}
