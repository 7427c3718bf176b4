// The back end's check of the providers that can write summaries: asked when
// the onboarding opens, again whenever the window regains focus, and on
// "Check again".
import { useCallback, useEffect, useRef, useState } from 'react';
import { usePage } from '../../windows/PageContext';
import { readSummaryOptions, type SummaryOption } from './summaryRows';

export interface SummaryOptionsView {
  /** Null before the first answer; [] after a failure. */
  options: SummaryOption[] | null;
  rechecking: boolean;
  recheck(): void;
}

export function useSummaryOptions(): SummaryOptionsView {
  const { bridge } = usePage();
  const [options, setOptions] = useState<SummaryOption[] | null>(null);
  const [rechecking, setRechecking] = useState(false);
  const live = useRef(true);

  const fetchOptions = useCallback(() => {
    if (!bridge) return Promise.resolve();
    return bridge.settings
      .onboardingSummaryOptions()
      .then((answer) => live.current && setOptions(readSummaryOptions(answer)))
      .catch((error: unknown) => {
        console.error('[OnboardingView] summary options failed:', error);
        if (live.current) setOptions([]);
      });
  }, [bridge]);

  useEffect(() => {
    live.current = true;
    void fetchOptions();
    const onFocus = () => void fetchOptions();
    window.addEventListener('focus', onFocus);
    return () => {
      live.current = false;
      window.removeEventListener('focus', onFocus);
    };
  }, [fetchOptions]);

  const recheck = useCallback(() => {
    setRechecking(true);
    void fetchOptions().finally(() => live.current && setRechecking(false));
  }, [fetchOptions]);

  return { options, rechecking, recheck };
}
