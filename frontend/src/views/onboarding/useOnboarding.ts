// The onboarding's state and moves: the step shown and the furthest reached,
// every answer until it is saved, and saving the shown step's answer before
// any move. Failures are logged and never stop a move.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { queryKeys } from '../../query/keys';
import { useSettingsStore } from '../../stores/settingsStore';
import { useDownloadStore } from '../../components/health/downloads';
import { usePage } from '../../windows/PageContext';
import type { Behaviour } from './answers';
import { defaultSummaryProfile, initialName, readDeviceFacts, typedName } from './facts';
import { languageChoices, languageSave, preselectedLanguage, type Language, type ModelVersion } from './languages';
import { bothGranted } from './permissions';
import { effectivePick, pickToSend, summaryRows } from './summaryRows';
import { continueFrom, rowClickable, skipPlan, START, type Nav, type Step } from './steps';
import { usePermissions } from './usePermissions';
import { useSummaryOptions } from './useSummaryOptions';

const BEHAVIOURS: ReadonlySet<string> = new Set(['record', 'ask', 'off']);
const NO_MODELS = {};

const logFailure = (what: string) => (error: unknown) => console.error(`[OnboardingView] ${what} failed:`, error);

export function useOnboarding() {
  const { bridge, core, queries } = usePage();
  const settings = useSettingsStore((s) => s.settings);
  const models = useDownloadStore((s) => s.state?.models ?? NO_MODELS);
  const permissions = usePermissions();
  const summary = useSummaryOptions();

  const capabilities = useQuery({
    ...(queries?.deviceCapabilities ?? {
      queryKey: queryKeys.deviceCapabilities,
      queryFn: () => core?.call('device_capabilities_get') ?? null,
    }),
  });
  const deviceKnown = capabilities.isSuccess || capabilities.isError;
  const device = useMemo(() => readDeviceFacts(capabilities.data), [capabilities.data]);

  const callApps = useQuery({
    queryKey: queryKeys.callApps,
    queryFn: () => bridge?.callApps.list() ?? null,
    enabled: bridge !== null,
  });
  const listedBehaviour = (callApps.data as { overall?: unknown } | null | undefined)?.overall;
  const [chosenBehaviour, setChosenBehaviour] = useState<Behaviour | null>(null);
  const behaviour: Behaviour | null =
    chosenBehaviour ?? (typeof listedBehaviour === 'string' && BEHAVIOURS.has(listedBehaviour) ? (listedBehaviour as Behaviour) : null);

  const [nav, setNavState] = useState<Nav>(START);
  const navRef = useRef(nav);
  const setNav = (next: Nav) => {
    navRef.current = next;
    setNavState(next);
  };

  // The language is chosen once, when both the setting and the device are known.
  const [language, setLanguage] = useState<Language | null>(null);
  useEffect(() => {
    if (language === null && settings && deviceKnown)
      setLanguage(preselectedLanguage(settings.asrModelVersion, device.recommendFastAsr));
  }, [language, settings, deviceKnown, device.recommendFastAsr]);
  const lastSentVersion = useRef<ModelVersion | null>(null);

  const defaultProfile = useMemo(() => defaultSummaryProfile(settings), [settings]);
  const [pick, setPick] = useState<string | null>(null);
  const [ollamaModel, setOllamaModel] = useState<string | null>(null);
  useEffect(() => {
    if (pick !== null || !settings) return;
    setPick(defaultProfile?.provider ?? 'none');
    if (defaultProfile?.provider === 'ollama') setOllamaModel(defaultProfile.model);
  }, [pick, settings, defaultProfile]);

  const rows = useMemo(
    () => summaryRows({ device, options: summary.options, defaultProfile, ollamaModel, rechecking: summary.rechecking }),
    [device, summary.options, defaultProfile, ollamaModel, summary.rechecking],
  );
  const currentPick = effectivePick(pick ?? 'none', rows, { options: summary.options !== null, device: deviceKnown });

  const [name, setNameState] = useState('');
  const nameTouched = useRef(false);
  useEffect(() => {
    if (!bridge) return;
    bridge.database
      .getUserSpeaker()
      .then((speaker) => {
        if (!nameTouched.current) setNameState(initialName(speaker));
      })
      .catch(logFailure('reading your name'));
  }, [bridge]);
  const setName = (value: string) => {
    nameTouched.current = true;
    setNameState(typedName(value));
  };

  const blocked = nav.step === 'permissions' && !bothGranted(permissions.states);
  const permissionCheckFailed = permissions.error !== null && permissions.states === null;

  const saveLanguage = async () => {
    if (!language || !core) return;
    const plan = languageSave(language, device.recommendFastAsr, settings?.asrModelVersion, lastSentVersion.current);
    if (plan.setting) useSettingsStore.getState().update({ asrModelVersion: plan.setting });
    if (plan.select) {
      lastSentVersion.current = plan.select;
      await core.call('onboarding_select_language', { version: plan.select }).catch(logFailure('selecting the language'));
    }
  };

  const saveStep = async (step: Step) => {
    if (!bridge) return;
    if (step === 'language') await saveLanguage();
    if (step === 'summarization')
      await bridge.settings
        .setOnboardingSummarization(pickToSend(currentPick, rows), false)
        .catch(logFailure('saving the summary pick'));
    if (step === 'name') {
      const label = name.trim();
      if (label !== name) setNameState(label);
      if (label) await bridge.database.upsertUserSpeaker(label).catch(logFailure('saving your name'));
    }
  };

  // Saving takes a moment: a move is dropped when the shown step changed meanwhile.
  const moveAfterSaving = async (to: (nav: Nav) => Nav) => {
    const from = navRef.current.step;
    await saveStep(from);
    if (navRef.current.step !== from) return;
    setNav(to(navRef.current));
  };

  const ping = (step: Step) => {
    core?.call('ping_onboarding', { step }).catch(() => {});
  };
  const complete = () => useSettingsStore.getState().update({ onboardingCompleted: true });
  const leaving = useRef(false);

  const actions = {
    continue: () => {
      if (!blocked) void moveAfterSaving(continueFrom);
    },
    showStep: (step: Step) => {
      if (rowClickable(navRef.current, step, blocked)) void moveAfterSaving((n) => ({ ...n, step }));
    },
    skip: async () => {
      if (leaving.current) return;
      leaving.current = true;
      const shown = navRef.current;
      ping(shown.step);
      const plan = skipPlan(shown, blocked);
      if (plan === 'skipPick') {
        // The back end completes the onboarding; if it cannot, the view does, so skipping always leaves.
        await bridge?.settings.setOnboardingSummarization({ kind: 'skip' }, true).catch((error: unknown) => {
          logFailure('skipping the setup')(error);
          complete();
        });
        return;
      }
      if (plan === 'saveThenComplete') await saveStep(shown.step);
      complete();
    },
    getStarted: () => {
      ping('complete');
      complete();
    },
    chooseBehaviour: (next: Behaviour) => {
      const before = chosenBehaviour;
      setChosenBehaviour(next);
      bridge?.callApps.apply({ kind: 'setEveryBehaviour', behaviour: next }, null).catch((error: unknown) => {
        logFailure('setting when to record')(error);
        setChosenBehaviour(before);
      });
    },
    setLaunchAtLogin: (on: boolean) => useSettingsStore.getState().update({ launchAtLogin: on }),
  };

  return {
    bridge,
    ready: permissions.checked && settings !== null,
    nav,
    blocked,
    permissions,
    permissionCheckFailed,
    device,
    deviceKnown,
    language: language ?? 'multilingual',
    setLanguage,
    languageChoices: languageChoices(device.recommendFastAsr),
    behaviour,
    rows,
    pick: currentPick,
    setPick,
    setOllamaModel,
    recheckSummaries: summary.recheck,
    defaultProfile,
    name,
    setName,
    models,
    launchAtLogin: settings?.launchAtLogin === true,
    actions,
  };
}

export type Onboarding = ReturnType<typeof useOnboarding>;
