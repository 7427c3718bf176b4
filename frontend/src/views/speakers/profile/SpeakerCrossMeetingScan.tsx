// Finding the speaker's voice in other meetings and re-attaching them to the
// meetings the user ticks.
import { useEffect, useState } from 'react';
import { Button } from '../../../components/shared';
import { shortDate } from '../../../format/dates';
import { isRecord, num, str } from '../../../stores/backend';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { countText } from '../peopleList';
import { scanResultOf, type ScanCandidate } from './detail';
import { CONFIDENCE_LABEL, reattachToast, scanProgressPercent, type ReattachResult } from './profileText';

type ScanState =
  | { kind: 'idle' }
  | { kind: 'scanning'; done: number; total: number }
  | { kind: 'noVoiceRefs' }
  | { kind: 'error' }
  | { kind: 'results'; candidates: ScanCandidate[] };

const ids = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function reattachResultOf(v: unknown): ReattachResult {
  const r = isRecord(v) ? v : {};
  return { meetingsUpdated: num(r.meetingsUpdated) ?? 0, segmentsAssigned: num(r.segmentsAssigned) ?? 0, failedMeetingIds: ids(r.failedMeetingIds) };
}

export function SpeakerCrossMeetingScan({ speakerId, label, hasPrints, onApplied }: { speakerId: string; label: string | null; hasPrints: boolean; onApplied(): void }) {
  const db = useSpeakersBridge().database;
  const { core } = usePage();
  const [state, setState] = useState<ScanState>({ kind: 'idle' });
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [applying, setApplying] = useState(false);
  const name = label ?? 'this speaker';
  const noPrintsText = `Add a voice print for ${name} first. There’s nothing to match other meetings against.`;

  useEffect(() => {
    if (!core) return;
    return core.listen('speaker:scan_progress', (p) => {
      if (!isRecord(p) || str(p.speakerId) !== speakerId) return;
      setState((s) => (s.kind === 'scanning' ? { kind: 'scanning', done: num(p.done) ?? s.done, total: num(p.total) ?? s.total } : s));
    });
  }, [core, speakerId]);

  const scan = () => {
    setChecked(new Set());
    setState({ kind: 'scanning', done: 0, total: 0 });
    db.scanSpeakerMeetings(speakerId).then(
      (answer) => {
        const r = scanResultOf(answer);
        setState(r.hasVoiceRefs ? { kind: 'results', candidates: r.candidates } : { kind: 'noVoiceRefs' });
      },
      (error: unknown) => {
        console.error('[SpeakerCrossMeetingScan] the scan failed:', error);
        setState({ kind: 'error' });
      },
    );
  };

  const apply = (candidates: ScanCandidate[]) => {
    const meetingIds = candidates.filter((c) => checked.has(c.meetingId)).map((c) => c.meetingId);
    setApplying(true);
    db.addSpeakerToMeetings(speakerId, meetingIds).then(
      (answer) => {
        const r = reattachResultOf(answer);
        const t = reattachToast(name, r);
        addToast(t.level, t.title, t.message);
        const failed = new Set(r.failedMeetingIds);
        setState({ kind: 'results', candidates: candidates.filter((c) => !checked.has(c.meetingId) || failed.has(c.meetingId)) });
        setChecked(failed);
        setApplying(false);
        onApplied();
      },
      (error: unknown) => {
        console.error('[SpeakerCrossMeetingScan] re-attaching failed:', error);
        addToast('error', "Couldn't re-attach", 'Something went wrong adding the speaker. Please try again.');
        setApplying(false);
      },
    );
  };

  const toggle = (id: string) =>
    setChecked((c) => {
      const next = new Set(c);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  let body;
  if (state.kind === 'idle' && !hasPrints) body = <p>{noPrintsText}</p>;
  else if (state.kind === 'idle')
    body = (
      <>
        <p>{`Search every meeting for ${name}’s voice and re-attach them where they were missed. You choose which meetings; each one is reversible.`}</p>
        <Button size="sm" className="mt-2" onClick={scan}>
          Find in other meetings
        </Button>
      </>
    );
  else if (state.kind === 'scanning') {
    const percent = scanProgressPercent(state.done, state.total);
    body = (
      <>
        <p>{`Scanning meetings… ${state.done}/${state.total}`}</p>
        <div className="mt-2 h-1 overflow-hidden rounded-full bg-line" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <div className="h-full bg-accent" style={{ width: `${percent}%` }} />
        </div>
      </>
    );
  } else if (state.kind === 'noVoiceRefs' || state.kind === 'error')
    body = (
      <>
        <p>{state.kind === 'error' ? 'The scan failed. Please try again.' : noPrintsText}</p>
        <Button size="sm" className="mt-2" onClick={scan}>
          {state.kind === 'error' ? 'Try again' : 'Scan again'}
        </Button>
      </>
    );
  else if (state.candidates.length === 0)
    body = (
      <>
        <p>{`No other meetings look like ${name}.`}</p>
        <Button size="sm" className="mt-2" onClick={scan}>
          Scan again
        </Button>
      </>
    );
  else {
    const candidates = state.candidates;
    body = (
      <>
        <ul className="flex flex-col gap-1.5">
          {candidates.map((c) => (
            <li key={c.meetingId}>
              <label className="flex items-start gap-2 rounded-md border border-line p-2">
                <input type="checkbox" className="mt-1" checked={checked.has(c.meetingId)} onChange={() => toggle(c.meetingId)} />
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-2 text-sm text-ink">
                    <span className="truncate">{c.title ?? 'Untitled meeting'}</span>
                    <span className="text-xs text-ink-3">{CONFIDENCE_LABEL[c.confidence]}</span>
                  </span>
                  <span className="block text-xs text-ink-3">{`${shortDate(c.date)} · ${countText(c.claimableCount, 'utterance')}`}</span>
                  {c.sampleText && <span className="block truncate text-xs text-ink-2">{`“${c.sampleText}”`}</span>}
                </span>
              </label>
            </li>
          ))}
        </ul>
        <div className="mt-2 flex gap-2">
          <Button size="sm" kind="ghost" disabled={applying} onClick={scan}>
            Scan again
          </Button>
          <Button size="sm" kind="primary" disabled={applying || checked.size === 0} onClick={() => apply(candidates)}>
            {applying ? 'Adding…' : `Add to ${countText(checked.size, 'meeting')}`}
          </Button>
        </div>
      </>
    );
  }
  return (
    <section className="mt-6 text-sm text-ink-2">
      <h2 className="mb-1 text-sm font-medium text-ink">Find in other meetings</h2>
      {body}
    </section>
  );
}
