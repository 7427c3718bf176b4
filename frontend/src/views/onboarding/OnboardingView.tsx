// The first-run setup shown in place of the application until onboarding is
// completed: six questions, each saved as the user moves on, with a preview.
import { useEffect, useRef, type ReactNode } from 'react';
import { Check, Download } from 'lucide-react';
import { Button, Switch, cn, useMediaQuery } from '../../components/shared';
import { usePage } from '../../windows/PageContext';
import { stepAnswer } from './answers';
import { speechModelsNote, summaryModelNote, type FooterNote } from './footerNotes';
import { languageChoice } from './languages';
import { PreviewPanel } from './previews/PreviewPanel';
import { QUESTION_STEPS, rowClickable, rowState, skipOffered, STEP_TEXT, type QuestionStep } from './steps';
import { CompleteText, DetectionStep, LanguageStep, NameStep, PermissionsStep, SpeakersStep } from './StepBodies';
import { SummariesStep } from './SummariesStep';
import { useOnboarding, type Onboarding } from './useOnboarding';

function StepBody({ step, flow }: { step: QuestionStep; flow: Onboarding }) {
  switch (step) {
    case 'permissions':
      return <PermissionsStep flow={flow} />;
    case 'language':
      return <LanguageStep language={flow.language} choices={flow.languageChoices} onChange={flow.setLanguage} />;
    case 'detection':
      return <DetectionStep behaviour={flow.behaviour} onChange={flow.actions.chooseBehaviour} />;
    case 'summarization':
      return <SummariesStep flow={flow} />;
    case 'name':
      return <NameStep name={flow.name} onChange={flow.setName} onSubmit={flow.actions.continue} />;
    case 'speakers':
      return <SpeakersStep />;
  }
}

function StepRow({ step, flow, index }: { step: QuestionStep; flow: Onboarding; index: number }) {
  const state = rowState(flow.nav, step);
  const clickable = rowClickable(flow.nav, step, flow.blocked);
  const row = useRef<HTMLLIElement | null>(null);
  useEffect(() => {
    if (state === 'active') row.current?.scrollIntoView?.({ block: 'nearest' });
  }, [state]);
  const answer =
    state === 'done'
      ? stepAnswer(step, { language: flow.language, behaviour: flow.behaviour, defaultProfile: flow.defaultProfile, name: flow.name })
      : null;
  const heading = (
    <>
      <span
        className={cn(
          'inline-flex size-5 shrink-0 items-center justify-center rounded-full text-[11px]',
          state === 'done' ? 'bg-good text-white' : state === 'active' ? 'bg-ink text-bg' : 'bg-sunken text-ink-3',
        )}
      >
        {state === 'done' ? <Check aria-hidden size={12} /> : index + 1}
      </span>
      <span className="min-w-0 flex-1">
        <span className={cn('block text-xs', state === 'active' ? 'text-ink-3' : 'text-ink-2')}>{STEP_TEXT[step].label}</span>
        {state === 'active' && <span className="block text-lg font-semibold text-ink">{STEP_TEXT[step].question}</span>}
        {answer && <span className="block truncate text-sm text-ink">{answer}</span>}
      </span>
    </>
  );
  return (
    <li ref={row} data-testid={`onboarding-step-${step}`} data-state={state} className="border-b border-line py-3 last:border-0">
      {state === 'done' && step !== 'permissions' ? (
        <button type="button" disabled={!clickable} className="flex w-full items-center gap-3 text-left disabled:cursor-default" onClick={() => flow.actions.showStep(step)}>
          {heading}
        </button>
      ) : (
        <div className="flex items-center gap-3">{heading}</div>
      )}
      {state === 'active' && (
        <div className="mt-3 pl-8">
          <StepBody step={step} flow={flow} />
        </div>
      )}
    </li>
  );
}

function Note({ note }: { note: FooterNote | null }) {
  if (!note) return <span />;
  const Icon = note.icon === 'check' ? Check : note.icon === 'download' ? Download : null;
  return (
    <span data-testid="onboarding-footer-note" className="inline-flex items-center gap-1.5 text-xs text-ink-3">
      {Icon && <Icon aria-hidden size={13} />}
      {note.text}
    </span>
  );
}

function footerNote(flow: Onboarding): FooterNote | null {
  if (flow.nav.step === 'language') return speechModelsNote(languageChoice(flow.language, flow.device.recommendFastAsr), flow.models);
  if (flow.nav.step === 'summarization') return summaryModelNote(flow.pick, flow.models);
  return null;
}

function DragRegion() {
  const { channel } = usePage();
  return (
    <div
      aria-hidden
      className="absolute inset-x-0 top-0 z-10 h-10"
      onMouseDown={(e) => {
        if (e.button === 0) channel?.shellOp('start_dragging').catch((error: unknown) => console.error('[onboarding] start_dragging failed:', error));
      }}
    />
  );
}

function Column({ flow, wide, children }: { flow: Onboarding; wide: boolean; children: ReactNode }) {
  const complete = flow.nav.step === 'complete';
  return (
    <div className={cn('flex h-full shrink-0 flex-col px-10 pb-6 pt-12', wide ? 'w-[600px]' : 'w-full')}>
      {!complete && (
        <header className="relative z-20 mb-4 flex items-center justify-between">
          <h1 className="text-2xl font-semibold text-ink">Welcome to vorma</h1>
          {skipOffered(flow.nav.step, flow.permissionCheckFailed) && (
            <Button kind="ghost" size="sm" onClick={() => void flow.actions.skip()}>
              Skip setup
            </Button>
          )}
        </header>
      )}
      {children}
    </div>
  );
}

export function OnboardingView() {
  const flow = useOnboarding();
  // The preview panel needs the room beside the 600 px column.
  const wide = useMediaQuery('(min-width: 1000px)');
  const list = useRef<HTMLDivElement | null>(null);
  const complete = flow.nav.step === 'complete';
  useEffect(() => {
    if (complete) list.current?.scrollTo?.({ top: 0 });
  }, [complete]);

  if (!flow.ready) return <div data-testid="onboarding-view" data-loading="true" className="relative h-screen w-full bg-bg"><DragRegion /></div>;

  return (
    <div data-testid="onboarding-view" className="relative flex h-screen w-full overflow-hidden bg-bg text-ink">
      <DragRegion />
      <Column flow={flow} wide={wide}>
        <div ref={list} className="custom-scrollbar -mx-2 min-h-0 flex-1 overflow-y-auto px-2">
          {complete && <CompleteText name={flow.name} />}
          <ol>
            {QUESTION_STEPS.map((step, i) => (
              <StepRow key={step} step={step} flow={flow} index={i} />
            ))}
          </ol>
        </div>
        {complete && (
          <div className="flex items-start gap-3 border-t border-line pt-4">
            <div className="flex-1">
              <p className="text-sm font-medium text-ink">Launch at login</p>
              <p className="text-xs text-ink-3">Recommended, so vorma is ready to catch your calls.</p>
            </div>
            <Switch checked={flow.launchAtLogin} onChange={flow.actions.setLaunchAtLogin} aria-label="Launch at login (recommended)" />
          </div>
        )}
        <footer className="mt-4 flex items-center justify-between gap-4">
          <Note note={footerNote(flow)} />
          {complete ? (
            <Button kind="primary" onClick={flow.actions.getStarted}>
              Get started
            </Button>
          ) : (
            <Button kind="primary" disabled={flow.blocked} onClick={flow.actions.continue}>
              Continue
            </Button>
          )}
        </footer>
      </Column>
      {wide && (
        <PreviewPanel
          step={flow.nav.step}
          permissions={flow.permissions.states}
          language={flow.language}
          behaviour={flow.behaviour}
          row={flow.rows.find((r) => r.choice === flow.pick) ?? null}
          name={flow.name}
        />
      )}
    </div>
  );
}
