package com.orvix.runtime;

import com.kelvane.runtime.installer.platform.win32.ProcessStartFlag;
import com.orvix.runtime.util.WinDel;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Set;

/**
 * What both launcher classes' main does: starts the application's main class with its arguments, ends
 * the start watchdog, and once the application's last non-daemon thread has ended (or it ends the
 * process itself) hands the extraction directory to the launcher's deletion mode and ends the process.
 * An exception that escapes the application's main escapes this main too: the launcher reports it as a
 * failed start.
 */
public final class ApplicationStart {
    private static volatile StartSignal startSignal = new StartSignal() {
        public void applicationStarting() {
            ProcessStartFlag.markStarted(processId());
        }
    };

    private ApplicationStart() {}

    /** Replaces how the start watchdog is told (for hosts without the launcher, such as tests). */
    public static void replaceStartSignal(StartSignal signal) {
        startSignal = signal;
    }

    public static void run(String[] launcherArgs) {
        LaunchArguments arguments = new LaunchArguments(launcherArgs);
        Runtime.getRuntime().addShutdownHook(new Thread("kvn deletion hand-over") {
            public void run() {
                WinDel.handOverExtractionDirectory();
            }
        });
        redirectLogs(arguments);
        Method main;
        try {
            main = findMain(arguments);
        } catch (RuntimeException | LinkageError notStarted) {
            // LinkageError: a class that fails to load or to initialise.
            WinDel.handOverExtractionDirectory();
            throw notStarted;
        }
        startSignal.applicationStarting();
        try {
            main.invoke(null, (Object) arguments.applicationArguments());
        } catch (InvocationTargetException escaped) {
            WinDel.handOverExtractionDirectory();
            ApplicationStart.<RuntimeException>rethrow(escaped.getCause());
        } catch (IllegalAccessException refused) {
            WinDel.handOverExtractionDirectory();
            throw new IllegalStateException("the main method of " + arguments.mainClass() + " cannot be called: "
                                            + refused.getMessage(), refused);
        }
        awaitOtherNonDaemonThreads();
        // Behind the launcher's start-up dialog nothing else would end the process; the hook hands over.
        Runtime.getRuntime().exit(0);
    }

    private static Method findMain(LaunchArguments arguments) {
        String name = arguments.mainClass();
        if (name.isEmpty()) {
            throw new IllegalStateException("the launcher named no main class (config key 122, mainClass)");
        }
        Class<?> mainClass = arguments.moduleMode() ? ModuleClasses.load(name) : classPathClass(name);
        Method main;
        try {
            main = mainClass.getMethod("main", String[].class);
        } catch (NoSuchMethodException missing) {
            throw new IllegalStateException("the main class " + name + " has no public main(String[])");
        }
        if (!Modifier.isStatic(main.getModifiers())) {
            throw new IllegalStateException("the main method of " + name + " is not static");
        }
        try {
            main.setAccessible(true);
        } catch (RuntimeException notOpened) {
            // A module that exports the class but does not open it: its public main is callable as it is.
        }
        return main;
    }

    private static Class<?> classPathClass(String name) {
        try {
            return Class.forName(name, true, ClassLoader.getSystemClassLoader());
        } catch (ClassNotFoundException missing) {
            throw new IllegalStateException("the main class " + name + " is not on the class path ("
                                            + System.getProperty("java.class.path") + ")");
        }
    }

    /** Standard error and output go to the configured log files, when the launcher names them. */
    private static void redirectLogs(LaunchArguments arguments) {
        PrintStream error = openLog(arguments.errorLog(), arguments.appendLogs());
        if (error != null) System.setErr(error);
        PrintStream output = openLog(arguments.outputLog(), arguments.appendLogs());
        if (output != null) System.setOut(output);
    }

    private static PrintStream openLog(String path, boolean append) {
        // The launcher keeps a name whose variable it could not expand as it is: no file to write to.
        if (path.isEmpty() || path.startsWith("$")) return null;
        try {
            return new PrintStream(new FileOutputStream(new File(path), append), true);
        } catch (IOException unwritable) {
            System.err.println("kvnruntime: cannot write the log file " + path + ": " + unwritable.getMessage());
            return null;
        }
    }

    /** Returns once every non-daemon thread but this one has ended, as the JVM's own shutdown waits. */
    static void awaitOtherNonDaemonThreads() {
        Thread self = Thread.currentThread();
        boolean interrupted = false;
        for (Thread pending = nextPending(self); pending != null; pending = nextPending(self)) {
            try {
                pending.join();
            } catch (InterruptedException again) {
                interrupted = true;
            }
        }
        if (interrupted) self.interrupt();
    }

    private static Thread nextPending(Thread self) {
        Set<Thread> threads = Thread.getAllStackTraces().keySet();
        for (Thread thread : threads) {
            if (thread != self && thread.isAlive() && !thread.isDaemon()) return thread;
        }
        return null;
    }

    /** This process's id: the launcher's, whose start flag carries it in its name. */
    static long processId() {
        try {
            Class<?> handles = Class.forName("java.lang.ProcessHandle");
            Object current = handles.getMethod("current").invoke(null);
            return ((Long) handles.getMethod("pid").invoke(current)).longValue();
        } catch (Exception beforeJava9) {
            // Java 8: the runtime bean's name is "pid@host".
        }
        try {
            Class<?> factory = Class.forName("java.lang.management.ManagementFactory");
            Object bean = factory.getMethod("getRuntimeMXBean").invoke(null);
            Class<?> beanType = Class.forName("java.lang.management.RuntimeMXBean");
            String name = (String) beanType.getMethod("getName").invoke(bean);
            return Long.parseLong(name.substring(0, name.indexOf('@')));
        } catch (Exception unknown) {
            return -1;
        }
    }

    @SuppressWarnings("unchecked")
    private static <T extends Throwable> void rethrow(Throwable thrown) throws T {
        throw (T) thrown;
    }
}
