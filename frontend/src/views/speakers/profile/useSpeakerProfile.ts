// One speaker's profile data: the detail, the voice prints with the clips
// that could become one, and everyone it could merge into. Reloads follow the
// back end's events for this speaker; answers after closing are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isRecord, num, str } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { onDomains } from '../../../query/listeners';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { speakerEntriesOf, type SpeakerEntry } from '../types';
import { printCandidatesOf, speakerDetailOf, voicePrintsOf, type PrintCandidate, type SpeakerDetail, type VoicePrint } from './detail';

const log = (what: string) => (error: unknown) => console.error(`[SpeakerDetailPane] ${what} failed:`, error);
const concerns = (speakerId: string) => (p: unknown) => isRecord(p) && str(p.speakerId) === speakerId;

export function useSpeakerProfile(speakerId: string) {
  const bridge = useSpeakersBridge();
  const { core } = usePage();
  const db = bridge.database;
  const open = useRef(true);
  const [detail, setDetail] = useState<SpeakerDetail | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [prints, setPrints] = useState<VoicePrint[]>([]);
  const [candidates, setCandidates] = useState<PrintCandidate[] | null>(null);
  const [targets, setTargets] = useState<SpeakerEntry[]>([]);

  const reloadDetail = useCallback(
    () =>
      db.getSpeakerDetail(speakerId).then(
        (d) => {
          if (!open.current) return;
          setDetail(speakerDetailOf(d));
          setLoadError(null);
          setLoading(false);
        },
        (error: unknown) => {
          log('loading the speaker')(error);
          if (!open.current) return;
          setLoadError(error);
          setLoading(false);
        },
      ),
    [db, speakerId],
  );

  const reloadPrints = useCallback(async () => {
    let list: VoicePrint[];
    try {
      list = voicePrintsOf(await db.getVoiceReferences(speakerId));
    } catch (error) {
      return log('loading the voice prints')(error);
    }
    if (!open.current) return;
    setPrints(list);
    if (list.length >= 3) return setCandidates([]);
    const found = await db.listVoiceRefCandidates(speakerId).then(printCandidatesOf, (error: unknown) => {
      log('loading the clips')(error);
      return [];
    });
    if (open.current) setCandidates(found);
  }, [db, speakerId]);

  useEffect(() => {
    open.current = true;
    void reloadDetail();
    void reloadPrints();
    db.listSpeakers(null).then(
      // The user's own speaker is never a target: a merge would hand another
      // person's lines and voice prints to the user.
      (all) => open.current && setTargets(speakerEntriesOf(all).filter((s) => s.id !== speakerId && !s.isUser)),
      log('loading the merge targets'),
    );
    const mine = concerns(speakerId);
    const stops = !core ? [] : [
      core.listen('voice_reference:created', (p) => mine(p) && void reloadPrints()),
      core.listen('voice_reference:deleted', (p) => mine(p) && void reloadPrints()),
      core.listen('speaker:color_updated', (p) => {
        if (!mine(p)) return;
        const color = (p as { color?: unknown }).color;
        setDetail((d) => (d ? { ...d, color: num(color) ?? color } : d));
      }),
      onDomains(core, ['speakerGroups'], () => void reloadDetail()),
    ];
    return () => {
      open.current = false;
      stops.forEach((stop) => stop());
    };
  }, [core, db, speakerId, reloadDetail, reloadPrints]);

  return { detail, setDetail, loading, loadError, prints, candidates, targets, reloadDetail, reloadPrints };
}

export type SpeakerProfile = ReturnType<typeof useSpeakerProfile>;
