package com.orvix.runtime;

import java.lang.reflect.Method;

/**
 * The main class of a module of the boot layer ("module/package.Class"). Reached through reflection, so
 * that the class files stay loadable by Java 8, which has no modules.
 */
final class ModuleClasses {
    private ModuleClasses() {}

    static Class<?> load(String moduleAndClass) {
        int slash = moduleAndClass.indexOf('/');
        if (slash <= 0 || slash == moduleAndClass.length() - 1) {
            throw new IllegalStateException("the main class " + moduleAndClass
                                            + " does not have the module form module/package.Class");
        }
        String moduleName = moduleAndClass.substring(0, slash);
        String className = moduleAndClass.substring(slash + 1);
        Object module;
        try {
            Class<?> layerType = Class.forName("java.lang.ModuleLayer");
            Object layer = layerType.getMethod("boot").invoke(null);
            Object found = layerType.getMethod("findModule", String.class).invoke(layer, moduleName);
            Method isPresent = found.getClass().getMethod("isPresent");
            if (!((Boolean) isPresent.invoke(found)).booleanValue()) {
                throw new IllegalStateException("the module " + moduleName + " is not on the module path");
            }
            module = found.getClass().getMethod("get").invoke(found);
        } catch (ClassNotFoundException java8) {
            throw new IllegalStateException("module mode needs Java 9 or later; this runtime is "
                                            + System.getProperty("java.version"));
        } catch (ReflectiveOperationException broken) {
            throw new IllegalStateException("the module " + moduleName + " cannot be looked up: " + broken, broken);
        }
        Class<?> loaded;
        try {
            Class<?> moduleType = Class.forName("java.lang.Module");
            loaded = (Class<?>) Class.class.getMethod("forName", moduleType, String.class)
                                           .invoke(null, module, className);
        } catch (ReflectiveOperationException broken) {
            throw new IllegalStateException("the class " + className + " cannot be looked up: " + broken, broken);
        }
        if (loaded == null) {
            throw new IllegalStateException("the module " + moduleName + " has no class " + className);
        }
        return loaded;
    }
}
