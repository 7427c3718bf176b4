// The last row under a list of profiles: a note when there are none and the
// link to the LLMs tab.
//   <LlmLinkRow none={profiles.length === 0} emptyNote="You haven't configured any LLMs yet." />
import { useNavigationStore } from '../../../stores/navigationStore';

export function LlmLinkRow({ none, emptyNote }: { none: boolean; emptyNote: string }) {
  const navigateSettings = useNavigationStore((s) => s.navigateSettings);
  return (
    <div className="flex items-center justify-between gap-3 border-t border-line px-4 py-2.5 first:border-t-0">
      {none && <span className="text-sm text-ink-3">{emptyNote}</span>}
      <button type="button" className="text-sm text-accent-ink underline-offset-2 hover:underline" onClick={() => navigateSettings('LLMs')}>
        {none ? 'Set up an LLM' : 'Manage your LLMs'}
      </button>
    </div>
  );
}
