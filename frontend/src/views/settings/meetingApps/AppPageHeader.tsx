// The top of an app's page: the way back, its name, "Web browser" for an app
// that joins web meetings, and its behaviour.
import { ChevronLeft } from 'lucide-react';
import { Select } from '../../../components/shared';
import { BEHAVIOURS, type Behaviour } from './behaviours';
import type { CallAppEntry } from './model';

export function AppPageHeader({ app, onBack, onBehaviour }: { app: CallAppEntry; onBack(): void; onBehaviour(b: Behaviour): void }) {
  return (
    <div className="mb-6">
      <button type="button" className="mb-3 inline-flex items-center gap-1 text-sm text-ink-3 hover:text-ink" onClick={onBack}>
        <ChevronLeft size={14} aria-hidden />
        Meeting apps
      </button>
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-semibold text-ink">{app.name}</h1>
          {app.browser && <div className="mt-0.5 text-sm text-ink-3">Web browser</div>}
        </div>
        <Select
          aria-label={`When ${app.name} starts using the microphone`}
          value={app.behaviour}
          options={BEHAVIOURS}
          onChange={(b) => b !== app.behaviour && onBehaviour(b)}
        />
      </div>
    </div>
  );
}
