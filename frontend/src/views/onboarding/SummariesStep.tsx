// The summaries question: one row per way of writing summaries, each with its
// mark, badge, line and fix; the picked row carries a check and, when it
// offers several models, a model selector.
import { Ban, Check, ExternalLink } from 'lucide-react';
import { ProviderMark } from '../../components/llm/ProviderMark';
import { Badge, Select, cn, openExternal } from '../../components/shared';
import type { SummaryFix, SummaryRow } from './summaryRows';
import type { Onboarding } from './useOnboarding';

function FixLink({ fix, flow }: { fix: SummaryFix; flow: Onboarding }) {
  const run = () => {
    if (fix.kind === 'url') openExternal(fix.url);
    else if (fix.kind === 'recheck') flow.recheckSummaries();
    else
      flow.bridge?.settings
        .openCliFix(fix.bin, fix.state)
        .catch((error: unknown) => console.error('[OnboardingView] opening the fix failed:', error));
  };
  const busy = fix.kind === 'recheck' && fix.label === 'Checking…';
  return (
    <button
      type="button"
      disabled={busy}
      className="inline-flex items-center gap-1 text-xs font-medium text-accent-ink hover:underline disabled:opacity-60"
      onClick={(e) => {
        e.stopPropagation();
        run();
      }}
    >
      {fix.label}
      {fix.external && <ExternalLink aria-hidden size={11} />}
    </button>
  );
}

function Row({ row, picked, flow }: { row: SummaryRow; picked: boolean; flow: Onboarding }) {
  const models = row.models ?? [];
  return (
    <div
      role="radio"
      aria-checked={picked}
      aria-disabled={row.disabled || undefined}
      tabIndex={row.disabled ? -1 : 0}
      data-choice={row.choice}
      className={cn(
        'flex items-start gap-3 rounded-lg border px-3 py-2.5',
        picked ? 'border-accent bg-accent-soft' : 'border-line bg-elevated',
        row.disabled ? 'opacity-60' : 'cursor-pointer hover:border-line-strong',
      )}
      onClick={() => !row.disabled && flow.setPick(row.choice)}
      onKeyDown={(e) => {
        if ((e.key === 'Enter' || e.key === ' ') && !row.disabled) {
          e.preventDefault();
          flow.setPick(row.choice);
        }
      }}
    >
      {row.choice === 'none' ? (
        <span className="inline-flex size-7 items-center justify-center rounded-md bg-sunken text-ink-3">
          <Ban aria-hidden size={14} />
        </span>
      ) : (
        <ProviderMark provider={row.choice} size={28} />
      )}
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="text-sm font-medium text-ink">{row.label}</span>
          {row.badge && <Badge kind="warn">{row.badge}</Badge>}
        </div>
        {row.sub && <p className="text-xs text-ink-3">{row.sub}</p>}
        {row.fix && <FixLink fix={row.fix} flow={flow} />}
        {picked && models.length > 1 && (
          <div className="mt-1.5" onClick={(e) => e.stopPropagation()}>
            <Select
              compact
              aria-label="Model"
              value={row.model ?? models[0] ?? ''}
              options={models.map((m) => ({ value: m, label: m }))}
              onChange={flow.setOllamaModel}
            />
          </div>
        )}
      </div>
      {picked && <Check aria-hidden size={16} className="mt-1 text-accent" />}
    </div>
  );
}

export function SummariesStep({ flow }: { flow: Onboarding }) {
  const note = flow.pick === 'local' ? flow.device.localLlm.note : null;
  return (
    <div>
      <div role="radiogroup" aria-label="What summarises your meetings" className="flex flex-col gap-2">
        {flow.rows.map((row) => (
          <Row key={row.choice} row={row} picked={row.choice === flow.pick} flow={flow} />
        ))}
      </div>
      {note && <p className="mt-2 text-xs text-ink-3">{note}</p>}
    </div>
  );
}
