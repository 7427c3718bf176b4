// The previews' running clocks: a notification card that slides in one frame
// after it appears and counts down, and the speakers loop. With reduced
// motion both hold their final picture.
import { useEffect, useState } from 'react';
import { useReducedMotion } from '../../../components/shared/hooks';
import { CARD_TICK_MS, cardProgress, REDUCED_CARD_PROGRESS, speakersPhase, untilNextPhase, type SpeakersPhase } from './timing';

export function useCardCountdown(): { visible: boolean; progress: number } {
  const reduced = useReducedMotion();
  const [visible, setVisible] = useState(reduced);
  const [progress, setProgress] = useState(reduced ? REDUCED_CARD_PROGRESS : 0);

  useEffect(() => {
    if (reduced) {
      setVisible(true);
      setProgress(REDUCED_CARD_PROGRESS);
      return;
    }
    setVisible(false);
    setProgress(0);
    const frame = requestAnimationFrame(() => setVisible(true));
    const started = Date.now();
    const tick = setInterval(() => {
      const p = cardProgress(Date.now() - started);
      setProgress(p);
      if (p >= 1) clearInterval(tick);
    }, CARD_TICK_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(tick);
    };
  }, [reduced]);

  return { visible, progress };
}

export function useSpeakersLoop(): SpeakersPhase {
  const reduced = useReducedMotion();
  const [phase, setPhase] = useState<SpeakersPhase>(reduced ? 'learned' : 'unassigned');

  useEffect(() => {
    if (reduced) {
      setPhase('learned');
      return;
    }
    const started = Date.now();
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      const elapsed = Date.now() - started;
      setPhase(speakersPhase(elapsed));
      timer = setTimeout(step, untilNextPhase(elapsed));
    };
    step();
    return () => clearTimeout(timer);
  }, [reduced]);

  return phase;
}
