// Feedback: the landing page with the ways of reaching the makers, and the
// bug report form that sends a problem report through the program.
//   <FeedbackView page="landing" />
import { PageFrame, PageHeader } from '../../components/shared/Frame';
import { useNavigationStore } from '../../stores/navigationStore';
import { usePage } from '../../windows/PageContext';
import type { FeedbackInput } from './bugReport';
import { BugReportPage } from './BugReportPage';
import { LandingPage } from './LandingPage';

export function FeedbackView({ page }: { page: string }) {
  const { bridge } = usePage();
  const openBugReport = useNavigationStore((s) => s.navigateFeedbackPage);
  const bug = page === 'bug';
  const submit = (input: FeedbackInput) =>
    bridge ? bridge.feedback.submit(input) : Promise.reject(new Error('No connection to the program'));
  return (
    <PageFrame>
      <div data-testid="view-feedback" data-page={bug ? 'bug' : 'landing'}>
        <PageHeader title={bug ? 'Report a bug' : 'Send us feedback'} />
        {bug ? <BugReportPage submit={submit} /> : <LandingPage onReportBug={() => openBugReport('bug')} />}
      </div>
    </PageFrame>
  );
}
