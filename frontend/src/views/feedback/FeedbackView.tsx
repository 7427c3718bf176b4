// Feedback: the landing page, the bug report form and the community links.
//   <FeedbackView page="landing" />
export function FeedbackView({ page }: { page: string }) {
  return (
    <div className="p-6" data-testid="view-feedback" data-page={page}>
      <h1 className="text-lg font-semibold">Feedback</h1>
    </div>
  );
}
