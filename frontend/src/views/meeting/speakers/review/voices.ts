// The meeting's voices to review as `db_meeting_voices` sends them.
import { isRecord, num, str } from '../../../../stores/backend';

export interface ReviewClip {
  segmentId: string;
  source: string;
  sampleText: string;
  duration: number;
  runnerUp: { speakerId: string; speakerLabel: string | null; speakerColor: number | string | null } | null;
}

export interface ReviewPrint {
  speakerId: string;
  slot: number;
  speakerLabel: string | null;
  speakerColor: number | string | null;
  segmentText: string | null;
  duration: number;
}

const colour = (v: unknown) => (typeof v === 'number' || typeof v === 'string' ? v : null);

export function readVoices(value: unknown): { clips: ReviewClip[]; prints: ReviewPrint[] } {
  const v = isRecord(value) ? value : {};
  const clips = (Array.isArray(v.clips) ? v.clips : []).flatMap((c): ReviewClip[] => {
    if (!isRecord(c) || !str(c.segmentId)) return [];
    const r = isRecord(c.runnerUp) && str(c.runnerUp.speakerId) ? c.runnerUp : null;
    return [
      {
        segmentId: str(c.segmentId)!,
        source: str(c.source) ?? 'system',
        sampleText: str(c.sampleText) ?? '',
        duration: num(c.duration) ?? 0,
        runnerUp: r ? { speakerId: str(r.speakerId)!, speakerLabel: str(r.speakerLabel), speakerColor: colour(r.speakerColor) } : null,
      },
    ];
  });
  const prints = (Array.isArray(v.prints) ? v.prints : []).flatMap((p): ReviewPrint[] => {
    if (!isRecord(p) || !str(p.speakerId) || num(p.slot) === null) return [];
    return [
      {
        speakerId: str(p.speakerId)!,
        slot: num(p.slot)!,
        speakerLabel: str(p.speakerLabel),
        speakerColor: colour(p.speakerColor),
        segmentText: str(p.segmentText),
        duration: num(p.duration) ?? 0,
      },
    ];
  });
  return { clips, prints };
}

export function reviewSummary(clips: number, prints: number, unmatchedSpeech: boolean): string {
  const parts: string[] = [];
  if (clips > 0) parts.push(`${clips} ${clips === 1 ? 'clip vorma could learn from' : 'clips vorma could learn from'}`);
  if (prints > 0) parts.push(`${prints} ${prints === 1 ? 'voice print to confirm' : 'voice prints to confirm'}`);
  if (parts.length > 0) return parts.join(' · ');
  return unmatchedSpeech ? "Some speech isn't matched to anyone. Assign it from the transcript." : 'Everyone in this meeting is matched.';
}
