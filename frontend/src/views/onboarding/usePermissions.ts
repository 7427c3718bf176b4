// The audio permissions while the onboarding is open: the first check, the
// engine's "permissionsStatus" reports and a re-check whenever the window
// regains focus (the user may have changed them in the system's settings).
import { useEffect, useState } from 'react';
import { usePage } from '../../windows/PageContext';
import { bothGranted, readPermissions, type PermissionStates } from './permissions';

export interface PermissionsView {
  /** The first check has answered (or failed). */
  checked: boolean;
  /** Null until a check or a report gave states. */
  states: PermissionStates | null;
  /** The first check's failure while no states are known. */
  error: unknown;
  /** Both were granted at the first check (chooses the step's text). */
  grantedAtFirstCheck: boolean;
}

export function usePermissions(): PermissionsView {
  const { bridge } = usePage();
  const [view, setView] = useState<PermissionsView>({ checked: false, states: null, error: null, grantedAtFirstCheck: false });

  useEffect(() => {
    if (!bridge) return;
    let live = true;
    bridge.permissions
      .getEngineStatus()
      .then((answer) => {
        if (!live) return;
        const states = readPermissions(answer);
        setView((v) => ({ checked: true, states: v.states ?? states, error: null, grantedAtFirstCheck: bothGranted(states) }));
      })
      .catch((error: unknown) => {
        console.error('[OnboardingView] permission check failed:', error);
        if (live) setView((v) => ({ ...v, checked: true, error: v.states ? null : error }));
      });
    const stop = bridge.engine.onEvent((payload) => {
      const event = payload as { type?: unknown } | null;
      if (event?.type !== 'permissionsStatus') return;
      setView((v) => ({ ...v, states: readPermissions(event), error: null }));
    });
    const onFocus = () =>
      bridge.permissions.recheck().catch((error: unknown) => console.error('[OnboardingView] permission re-check failed:', error));
    window.addEventListener('focus', onFocus);
    return () => {
      live = false;
      stop();
      window.removeEventListener('focus', onFocus);
    };
  }, [bridge]);

  return view;
}
